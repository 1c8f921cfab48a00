// The full walk of every chosen root hub into the caller's port table.

#include <algorithm>
#include <vector>

#include "component/discovery/port_disk_matching.h"
#include "component/discovery/usb_ports.h"

namespace osprey::discovery {

// Returns 0 when ports is null or when the hub walk returns non-zero; otherwise it returns the
// scan_disks result.
int32_t enumerate_ports(PortContext& context, USBPortRecord* ports) {
  if (!ports)
    return 0;
  // Held for the whole function, across both the disk scan and the hub walk.
  const platform::devices::TopologyHold hold(context.backend);
  std::vector<DiskRecord> disks(kPortDiskTableSize);
  // Every slot is cleared first, so slots the walk does not reach read as empty records.
  std::fill_n(ports, kPortTableSize, USBPortRecord{});
  // Walk counters start at depth 1 with no records or hubs counted.
  context.state.hub_depth = 1;
  context.state.port_record_count = 0;
  context.state.hub_counter = 0;
  context.state.current_hub_number = 0;
  // Disks are scanned before the walk so the walker can match the ports it finds against this
  // table.
  const int32_t found = context.scan_disks(disks.data());
  const std::vector<std::string> hubs = EnumerateRootHub(context.backend);
  const int walked = PortWalker(context.backend, context.state, ports, kPortTableSize, disks.data())
                         .EnumerateHubs(hubs);
  return walked != 0 ? 0 : found;
}

}  // namespace osprey::discovery
