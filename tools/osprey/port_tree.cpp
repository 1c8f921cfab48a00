/*
 * Builds the USB tree from hub requests. read_port_tree takes the current device backend, holds
 * its topology, and reads each root hub that walked_root_hub accepts. For each root hub,
 * read_ports opens the hub, reads its port count and every port's connection, and recurses into
 * connected hubs until discovery::kDeepestHub, opening each child by its connection name with
 * kHubPathPrefix in front. port_status reads a single port on demand, and speed_name turns speed
 * codes into words.
 */
#include "tools/osprey/port_tree.h"

#include <cerrno>

#include "component/discovery/usb_hub_queries.h"
#include "component/discovery/usb_port_walk.h"
#include "platform/devices/devices.h"

namespace osprey::tool {
namespace {

namespace dev = platform::devices;
namespace discovery = osprey::discovery;

// Prepended to the connection name that port_name returns, to form the path OpenedHub opens for
// the child hub.
constexpr char kHubPathPrefix[] = "\\\\.\\";

// Returns 0 or the first error. An open or port-count failure returns at once and leaves ports
// untouched. An error in a child hub is only remembered, so the remaining ports are still listed.
int read_ports(dev::Backend& backend, const std::string& path, int depth,
               std::vector<PortNode>& ports) {
  discovery::OpenedHub hub(backend, path);
  if (!hub.is_open())
    return hub.open_error();
  int count = 0;
  if (const int error = discovery::hub_port_count(hub, count); error != 0)
    return error;
  int first_error = 0;  // a hub below that cannot be read leaves the tree incomplete
  // Ports are numbered from 1 up to and including the hub's count.
  for (uint32_t port = 1; port <= static_cast<uint32_t>(count); ++port) {
    discovery::PortConnection connection;
    discovery::port_connection(hub, port, connection);
    PortNode node;
    node.port = port;
    node.status = connection.status;
    node.speed = connection.speed;
    node.vendor_id = connection.vendor_id;
    node.product_id = connection.product_id;
    node.hub = connection.hub;
    node.hub_path = path;
    // Children are read only for a hub that is connected and shallower than kDeepestHub; root hubs
    // are read at depth 1.
    if (node.hub && node.status != dev::kNoDeviceConnected && depth < discovery::kDeepestHub) {
      const discovery::PortName name = discovery::port_name(hub, dev::kHubConnectionName, port);
      // EIO is the error recorded when naming fails without an error code of its own.
      int error = name.error != 0 ? name.error : EIO;
      if (name.failure == discovery::NameFailure::kNone) {
        node.child_hub_path = kHubPathPrefix + name.name;
        error = read_ports(backend, node.child_hub_path, depth + 1, node.ports);
      }
      if (first_error == 0)
        first_error = error;
    }
    ports.push_back(std::move(node));
  }
  return first_error;
}

}  // namespace

std::vector<RootHubNode> read_port_tree() {
  const auto backend = dev::current();
  const dev::TopologyHold hold(*backend);
  std::vector<RootHubNode> roots;
  for (const std::string& entry : discovery::EnumerateRootHub(*backend)) {
    if (!discovery::walked_root_hub(entry, false))
      continue;
    RootHubNode root;
    root.path = entry;
    root.error = read_ports(*backend, entry, 1, root.ports);
    roots.push_back(std::move(root));
  }
  return roots;
}

// Returns 0 both when nothing is connected and when the hub cannot be opened or the request fails;
// callers cannot tell these apart.
uint32_t port_status(const std::string& hub_path, uint32_t port) {
  const auto backend = dev::current();
  discovery::OpenedHub hub(*backend, hub_path);
  discovery::PortConnection connection;
  if (!hub.is_open() || discovery::port_connection(hub, port, connection) != 0)
    return 0;
  return connection.status;
}

const char* speed_name(uint8_t speed) {
  static const char* const kNames[] = {"low", "full", "high", "super"};
  // Codes 0 to 3 give low, full, high and super; any code from 4 up gives "unknown".
  return speed < 4 ? kNames[speed] : "unknown";
}

}  // namespace osprey::tool
