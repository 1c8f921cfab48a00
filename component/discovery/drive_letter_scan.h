#pragma once
// Probing the drive letters C to Z.

#include "component/commands/cstd_cmd_control.h"
#include "osprey.h"

namespace osprey::discovery {

// Fills 24 records, one per letter, with what INQUIRY, TEST UNIT READY and
// READ CAPACITY answer. 1 when at least one drive answered INQUIRY.
int32_t ScanDiskPath(commands::CSTDCMDControl& std_cmd, DiskRecord* records);

}  // namespace osprey::discovery
