#pragma once
// What a user may name a drive by: its node ("/dev/sg0", "/dev/sdb") as it
// is, or the serial number or USB port ("2-1.2") of a disk the machine
// lists, which stands for that disk's node.

#include <optional>
#include <string>
#include <vector>

#include "platform/devices/devices.h"

namespace osprey::tool {

struct DeviceLookup {
  std::string node;  // what to open; empty when the name does not fit
  // The disk the name found, also for a node the machine lists.
  std::optional<platform::devices::DiskLocation> disk;
  int status = 0;     // the exit status when `node` is empty
  std::string error;  // why, when `node` is empty
};

// Over the machine's disks; a name that several disks answer to is refused
// (exit status 2), one that none does fails (1).
DeviceLookup look_up_device(const std::string& name,
                            const std::vector<platform::devices::DiskLocation>& disks);
// Over the disks present now.
DeviceLookup look_up_device(const std::string& name);

// "/dev/sg0 (/dev/sdb, port 2-1.2, serial 0123456789ab)": what a person
// knows the disk by.
std::string describe_disk(const platform::devices::DiskLocation& disk);

}  // namespace osprey::tool
