#pragma once
// The component's port methods over the hub and port walk: the full
// enumeration into a port table, the polls of one port record, and the
// listing of the maker's hubs with the poll of one hub record. The caller
// holds the enumeration mutex where the methods need it.

#include <cstdint>
#include <functional>

#include "component/commands/cstd_cmd_control.h"
#include "component/discovery/usb_port_walk.h"
#include "osprey.h"
#include "platform/devices/devices.h"

namespace osprey::discovery {

inline constexpr int kHubTableSize = 32;

// ScanDiskPathBySymbolicName into a 32-record disk table.
using DiskScan = std::function<int32_t(DiskRecord* disks)>;

struct PortContext {
  platform::devices::Backend& backend;
  PortWalkState& state;
  commands::CSTDCMDControl& std_cmd;
  DiskScan scan_disks;
};

// Zeroes and fills the 32-record table. The disk scan's result, or 0 when
// a hub could not be walked.
int32_t enumerate_ports(PortContext& context, USBPortRecord* ports);

// Re-walks the record's port and updates the record in place. Without a
// check mask the plain poll; with one, the variant that refreshes on the
// check bits the mask names.
int32_t poll_port(PortContext& context, USBPortRecord& port);
int32_t poll_port_ex(PortContext& context, USBPortRecord& port, uint8_t check_mask);

// Lists the maker's hubs below the root hubs into the 32-record table.
int32_t scan_hubs(platform::devices::Backend& backend, PortWalkState& state, HubRecord* hubs);
int32_t poll_hub_port(platform::devices::Backend& backend, PortWalkState& state, HubRecord& hub);

}  // namespace osprey::discovery
