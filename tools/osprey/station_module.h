#pragma once
// osprey station through its module, loaded only for this command so that
// the other commands start without the web server's libraries.

#include <string>
#include <vector>

namespace osprey::tool {

int run_station_module(const std::vector<std::string>& words, bool json);

}  // namespace osprey::tool
