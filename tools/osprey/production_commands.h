#pragma once
// The NAND production steps after the scan, on a drive opened and scanned
// as "osprey scan" does it:
//   "osprey sort DEVICE": MLC or TLC flash sorting; blocks whose bit errors
//     pass the ECC limit are marked bad on the flash.
//   "osprey find-system-blocks DEVICE": the search for the blocks that will
//     hold the controller's firmware and card information, each proven by a
//     destructive stress test.
// Both erase and write the blocks they test.

#include <string>
#include <vector>

namespace osprey::tool {

// Exit status: 0 when the whole step succeeded, 1 when not, 2 for wrong arguments.
int run_sort_command(const std::vector<std::string>& words);
int run_find_system_blocks_command(const std::vector<std::string>& words);

extern const char* const kSortUsage;
extern const char* const kFindSystemBlocksUsage;

}  // namespace osprey::tool
