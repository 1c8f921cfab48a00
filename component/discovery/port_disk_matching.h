#pragma once
// Finding the disk record of a USB port's mass-storage device.

#include <cstdint>

#include "osprey.h"

namespace osprey::discovery {

// The disk table a port is matched against always has this many records.
inline constexpr int kPortDiskTableSize = 32;
inline constexpr int32_t kPortMatched = 0;
inline constexpr int32_t kNoDiskForPort = 20;

// Three passes over the present own-device records: by the parent prefix,
// by a real serial number, then a UAS disk by its hardware identifier. The
// first record that passes goes into the port (index, copy, name reference):
// kPortMatched; none: kNoDiskForPort. The port's compared strings and the
// disks' hardware identifiers are left lower-cased.
int32_t match_port_to_disk(USBPortRecord& port, DiskRecord* disks);

}  // namespace osprey::discovery
