#pragma once
// The disks and volumes of a simulated machine as platform/devices sees
// them: its USB devices, the SCSI disk behind each mass-storage device and
// the machine's own SCSI disks, with the scenario's volumes and letters.

#include "platform/devices/machine_facts.h"
#include "sim/machine/machine.h"

namespace sim {

platform::devices::MachineFacts machine_facts(const Machine& machine);

}  // namespace sim
