#pragma once
// osprey station: the production line (tools/osprey/station).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

// Nullopt after writing the reason to standard error.
std::optional<StationArguments> parse_station_arguments(const std::vector<std::string>& words);

int run_station_command(const std::vector<std::string>& words, bool json);

}  // namespace osprey::tool
