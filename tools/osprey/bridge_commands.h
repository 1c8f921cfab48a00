#pragma once
// "osprey bridge DEVICE [suspend on|off | timer SECONDS]": the bridge's
// suspend switch and timer as its configuration page holds them, and
// changing either through the component.

#include <string>
#include <vector>

namespace osprey::tool {

// Exit status: 0 when done, 1 when the device failed, 2 for wrong arguments.
int run_bridge(const std::string& device, const std::vector<std::string>& arguments, bool json);

}  // namespace osprey::tool
