#pragma once
// osprey station: the production line (tools/osprey/station).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/osprey/station_arguments.h"

namespace osprey::tool {

// Nullopt after writing the reason to standard error.
std::optional<StationArguments> parse_station_arguments(const std::vector<std::string>& words);

int run_station_command(const std::vector<std::string>& words, bool json);

}  // namespace osprey::tool

// The station is a module of its own (it alone needs the HTTP library), loaded
// when the command runs; this is its entry point. The module keeps its own
// copy of the JSON printer, so it says whether it printed.
extern "C" int osprey_station_main(const std::vector<std::string>& words, bool json,
                                   bool* printed_json);

namespace osprey::tool {

// The station module's path below the program's lib folder.
inline constexpr const char* kStationModule = "osprey/osprey-station.so";

}  // namespace osprey::tool
