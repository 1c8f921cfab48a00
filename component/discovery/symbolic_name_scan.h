#pragma once
// Finding USB and SCSI disks and USB CD-ROM volumes by their device
// interface names.

#include "component/commands/cstd_cmd_control.h"
#include "component/commands/cvcomm_cmd_control.h"
#include "osprey.h"

namespace osprey::discovery {

// Fills consecutive records from record 0, at most 32: name, device node,
// USB hardware identifier, drive letters and what the disk answers. A CD-ROM
// volume of a disk already found adds its letter to that disk's record. With
// the product filter off every disk that answers INQUIRY counts as the
// maker's. 1 when at least one disk or kept CD-ROM answered INQUIRY.
int32_t ScanDiskPathBySymbolicName(commands::CSTDCMDControl& std_cmd,
                                   commands::CVCommCMDControl& vcomm_cmd, bool product_filter_off,
                                   DiskRecord* records);

}  // namespace osprey::discovery
