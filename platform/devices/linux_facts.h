#pragma once
// This machine's USB devices, SCSI disks and CD-ROMs and their volumes, read
// from sysfs through libudev, with the mounts from a mountinfo file and the
// drive letters of drive_letters.h.

#include <string>

#include "platform/devices/machine_facts.h"

namespace platform::devices {

MachineFacts gather_linux_facts(const std::string& mount_table_path);

}  // namespace platform::devices
