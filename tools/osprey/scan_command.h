#pragma once
// "osprey scan DEVICE [--config BITS] [--record] [--map FILE.png] [--json]
// [--blocks N] [--pages N]": the bad block scan of a flash drive's NAND.
// The chip count comes from the chip selects that answer the flash ID of
// CE 0 CH 0; blocks per chip (default 1024) and pages per block (default
// 64) are not in the flash ID and come from the options.

#include <string>
#include <vector>

namespace osprey::tool {

// Exit status: 0 when the whole scan succeeded, 1 when not, 2 for wrong arguments.
int run_scan_command(const std::vector<std::string>& words);

}  // namespace osprey::tool
