#pragma once
// Drive letters for a Linux machine's volumes, which have none of their own:
// C: onwards in the order of the disks (see docs/linux-devices.md), then the
// volumes of each disk in partition order. Volumes past Z: get none.

#include <vector>

#include "platform/devices/machine_facts.h"

namespace platform::devices {

void assign_drive_letters(std::vector<DiskFacts>& disks);

}  // namespace platform::devices
