#pragma once
// The USB tree as the hub requests show it: root hubs, hubs and their
// ports, each port with what it holds.

#include <cstdint>
#include <string>
#include <vector>

namespace osprey::tool {

struct PortNode {
  uint32_t port = 0;
  uint32_t status = 0;  // connection status; 0: nothing there
  uint8_t speed = 0;    // 0 low, 1 full, 2 high, 3 super
  uint16_t vendor_id = 0;
  uint16_t product_id = 0;
  bool hub = false;
  std::string hub_path;         // the hub this port belongs to
  std::string child_hub_path;   // for a hub on the port
  std::vector<PortNode> ports;  // a hub's own ports
};

struct RootHubNode {
  std::string path;
  std::vector<PortNode> ports;
  int error = 0;  // the hub could not be opened or read
};

// Every root hub the enumeration walks, with the hubs below it.
std::vector<RootHubNode> read_port_tree();
// The connection status of one port now; 0 when it cannot be read.
uint32_t port_status(const std::string& hub_path, uint32_t port);

const char* speed_name(uint8_t speed);

}  // namespace osprey::tool
