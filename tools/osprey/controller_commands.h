#pragma once
// "osprey lunconfig DEVICE" and "osprey flash-id DEVICE [CHIP]": the
// controller's LUN configuration and the ID of a NAND chip, through the
// component's IOspreyCtrl2.

#include <optional>
#include <string>

namespace osprey::tool {

// Exit status: 0 when the device answered, 1 when not, 2 for a bad CHIP.
int run_lunconfig(const std::string& device, bool json);
int run_flash_id(const std::string& device, const std::optional<std::string>& chip, bool json);

}  // namespace osprey::tool
