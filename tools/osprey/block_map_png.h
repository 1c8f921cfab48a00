#pragma once
// The block map as a picture: one band per chip, one column per block, in
// four colours (good, bad, system, absent or reserved), with a legend.

#include <cstdint>
#include <string>
#include <vector>

namespace osprey::tool {

enum class BlockClass : uint8_t { kGood, kBad, kSystem, kAbsent };

// Blocks of each chip, all chips of the same length.
using ChipBlocks = std::vector<std::vector<BlockClass>>;

// PNG file bytes; empty when libpng fails.
std::vector<uint8_t> block_map_png(const ChipBlocks& chips);

}  // namespace osprey::tool
