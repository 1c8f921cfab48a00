#pragma once
// What `osprey station` is given; `osprey doctor` checks the same places.

#include <cstdint>
#include <string>

namespace osprey::tool {

struct StationArguments {
  std::string recipe;
  std::string reports = "reports";
  std::string listen_address = "127.0.0.1";
  uint16_t listen_port = 8086;
  bool again = false;
  uint32_t settle_seconds = 10;  // 0: until interrupted
};

// "127.0.0.1:8086" or "[::1]:8086" into the listen address and port; the
// address must be a numeric one.
bool parse_listen(const std::string& text, StationArguments& arguments);

}  // namespace osprey::tool
