#pragma once
// The walk of USB hubs and their ports into a caller's port table: the hub
// list completed with the root hubs, the choice of root hubs to walk, the
// walk of one hub (all its ports, or one) and the walk of its ports, which
// matches each mass-storage port to its disk.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "osprey.h"
#include "platform/devices/devices.h"

namespace osprey::discovery {

inline constexpr int kPortTableSize = 32;
// Hubs below the root hub that the walk enters; the port path holds five
// levels, one more is walked without a path entry.
inline constexpr int kDeepestHub = 6;
inline constexpr int kPathDepths = 5;

// The enumeration state an object keeps between its walks.
struct PortWalkState {
  uint8_t hub_depth = 0;
  uint8_t port_record_count = 0;
  uint8_t hub_counter = 0;
  uint8_t current_hub_number = 0;
  uint8_t hub_number_steps[kDeepestHub + 1] = {};  // by depth
  uint8_t usb30_only = 0;
  uint32_t filter_driver_mode = 0;
  int32_t extended_root_hub = 0;
};

// Whether the walk takes a hub list entry as a root hub to walk.
bool walked_root_hub(const std::string& entry, bool usb30_only);

// The hub list with the root hubs of every host controller added.
std::vector<std::string> EnumerateRootHub(platform::devices::Backend& backend);

class PortWalker {
 public:
  // `ports` has room for `capacity` records; `disks` is the disk table to
  // match against, or null for the single-port walk of a poll, which keeps
  // every record it fills.
  PortWalker(platform::devices::Backend& backend, PortWalkState& state, USBPortRecord* ports,
             int capacity, DiskRecord* disks);

  // Walks every root hub of `hubs` that the settings choose; the result of
  // the last hub walked, 0 if none was.
  int EnumerateHubs(const std::vector<std::string>& hubs);
  // Opens the hub and walks all its ports, or only `port`. 0 or the last
  // platform error.
  int walk_hub(const std::string& name, std::optional<uint32_t> port = std::nullopt);

 private:
  int EnumerateHubPorts(class OpenedHub& hub, const std::string& name, uint32_t first,
                        uint32_t last);
  USBPortRecord& record();
  void write_path_entry(USBPortRecord& record, uint32_t port, uint32_t last);
  void keep_or_drop(USBPortRecord& record, uint32_t port, uint8_t connection_speed);

  platform::devices::Backend& backend_;
  PortWalkState& state_;
  USBPortRecord* ports_;
  int capacity_;
  DiskRecord* disks_;
  USBPortRecord scratch_{};  // where records beyond the table go, to be dropped
};

}  // namespace osprey::discovery
