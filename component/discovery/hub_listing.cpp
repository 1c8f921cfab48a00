// The maker's hubs below the root hubs, with notes of the mass-storage
// devices on their first four ports, and the poll of one hub record.

#include <algorithm>
#include <string>

#include "component/discovery/disk_names.h"
#include "component/discovery/port_walk_texts.h"
#include "component/discovery/usb_hub_queries.h"
#include "component/discovery/usb_ports.h"
#include "platform/trace/trace.h"

namespace osprey::discovery {
namespace {

namespace dev = platform::devices;
namespace trace = platform::trace;

// Tries of a hub's name before the port is given up.
constexpr int kHubNameTries = 4;
constexpr uint32_t kNotedPorts = 4;

bool listed_root_hub(const std::string& entry) {
  return entry.starts_with(texts::kRootHub20Prefix) ||
         std::any_of(std::begin(texts::kListedRootHubs), std::end(texts::kListedRootHubs),
                     [&](const char* part) { return contains(entry, part); });
}

PortName hub_name(OpenedHub& hub, uint32_t port) {
  PortName name;
  for (int attempt = 0; attempt < kHubNameTries; ++attempt) {
    name = port_name(hub, dev::kHubConnectionName, port);
    if (name.failure == NameFailure::kNone)
      break;
  }
  return name;
}

class HubLister {
 public:
  // Hubs beyond `capacity` are walked into a scratch record and dropped.
  HubLister(dev::Backend& backend, PortWalkState& state, HubRecord* hubs, int capacity)
      : backend_(backend), state_(state), hubs_(hubs), capacity_(capacity) {}

  // Opens the hub and walks its ports, or only `port`. 0 or the last
  // platform error.
  int walk(const std::string& name, std::optional<uint32_t> port, HubRecord* own, int depth) {
    OpenedHub hub(backend_, name);
    if (!hub.is_open())
      return hub.open_error();
    int count = 0;
    if (const int error = hub_port_count(hub, count); error != 0)
      return error;
    const uint32_t first = port.value_or(1);
    const uint32_t last = port.value_or(static_cast<uint32_t>(count));
    return walk_ports(hub, name, first, last, own, depth);
  }

 private:
  int walk_ports(OpenedHub& hub, const std::string& name, uint32_t first, uint32_t last,
                 HubRecord* own, int depth) {
    int result = 0;
    for (uint32_t port = first; port <= last; ++port) {
      PortConnection connection;
      if (const int error = port_connection(hub, port, connection); error != 0)
        result = error;
      if (connection.status == dev::kNoDeviceConnected)
        continue;
      if (connection.hub && connection.vendor_id == texts::kMakerHubVendor) {
        const PortName child = hub_name(hub, port);
        if (child.failure != NameFailure::kNone) {
          result = child.error;
          continue;
        }
        HubRecord& record = next_record();
        store_field(record.parentHubPath, name);
        record.portsWalked = static_cast<BYTE>(last);
        record.portNumber = static_cast<BYTE>(port);
        record.connectionStatus = static_cast<BYTE>(connection.status);
        record.speed = connection.speed;
        store_field(record.hubPath, texts::kHubPathPrefix + child.name);
        record.idVendor = connection.vendor_id;
        record.idProduct = connection.product_id;
        if (depth < kDeepestHub) {
          const std::string path(field_view(record.hubPath));
          if (const int error = walk(path, std::nullopt, &record, depth + 1); error != 0)
            result = error;
        }
        continue;
      }
      const auto configuration = configuration_descriptor(hub, port);
      if (!configuration)
        return result;
      // Only a hub with its own record has a place for notes, and only
      // for its ports 1 to 4.
      if (mass_storage(*configuration) && own && port <= kNotedPorts) {
        BYTE* note = own->portNotes[port - 1];
        note[0] = static_cast<BYTE>(last);
        note[1] = static_cast<BYTE>(port);
        note[2] = static_cast<BYTE>(connection.status);
        note[3] = connection.speed;
      }
    }
    return result;
  }

  HubRecord& next_record() {
    if (state_.port_record_count >= capacity_) {
      scratch_ = HubRecord{};  // the table is full: walked, not kept
      return scratch_;
    }
    return hubs_[state_.port_record_count++];
  }

  dev::Backend& backend_;
  PortWalkState& state_;
  HubRecord* hubs_;
  int capacity_;
  HubRecord scratch_{};
};

}  // namespace

int32_t scan_hubs(dev::Backend& backend, PortWalkState& state, HubRecord* hubs) {
  trace::debug(texts::kScanHub);
  if (!hubs)
    return 0;
  const dev::TopologyHold hold(backend);
  state.port_record_count = 0;
  std::fill_n(hubs, kHubTableSize, HubRecord{});
  int result = 0;
  HubLister lister(backend, state, hubs, kHubTableSize);
  for (const std::string& entry : EnumerateRootHub(backend)) {
    if (listed_root_hub(entry))
      result = lister.walk(entry, std::nullopt, nullptr, 1);
  }
  trace::debug(texts::kScanHubEnd);
  return result != 0 ? 0 : 1;
}

int32_t poll_hub_port(dev::Backend& backend, PortWalkState& state, HubRecord& hub) {
  trace::debug(texts::kPollingHubPort);
  const dev::TopologyHold hold(backend);
  state.port_record_count = 0;
  HubRecord fresh{};
  const int error =
      HubLister(backend, state, &fresh, 1)
          .walk(std::string(field_view(hub.parentHubPath)), hub.portNumber, nullptr, 1);
  if (fresh.connectionStatus != hub.connectionStatus || error != 0) {
    hub.connectionStatus = fresh.connectionStatus;
    hub.changed = 1;
    fresh.changed = 1;
    if (error != 0) {
      hub.connectionStatus = 0;
      return 0;
    }
  }
  // The fresh record replaces the caller's, which keeps its changed byte
  // (never cleared here) and the port count of its parent's full walk.
  if (hub.connectionStatus != 0) {
    fresh.changed |= hub.changed;
    fresh.portsWalked = hub.portsWalked;
    hub = fresh;
  }
  return 1;
}

}  // namespace osprey::discovery
