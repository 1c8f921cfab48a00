#pragma once
// The simulated machine as umockdev device records: one text block per
// sysfs device (parents before children) in umockdev's record format.

#include <string>
#include <vector>

#include "sim/machine/machine.h"

namespace simrun {

struct ScsiNodes {
  std::string generic;  // "/dev/sg0"
  std::string block;    // "/dev/sdb"
};

std::vector<std::string> sysfs_description(const sim::Machine& machine);

// The USB device's port path below its root hub: "2", "1.2"; "0" for a root hub.
std::string devpath_of(const sim::MachineDevice& device);
ScsiNodes scsi_nodes_of(const sim::ScsiSpec& scsi);

}  // namespace simrun
