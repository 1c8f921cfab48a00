#pragma once
// The search for the blocks that hold the controller's firmware and card
// information: free blocks (single, plane pairs or quads) of the map, each
// proven by the stress test and appended to the caller's table; every block
// tested is taken in the map. When no good block is found on one-plane
// flash, blocks marked bad are tried once more in bad-block mode.

#include <cstdint>
#include <string>

#include "component/commands/outcome.h"
#include "component/nand/production_job.h"

namespace osprey::nand {

// Production mode (info offset 27) of one-plane flash.
inline constexpr uint32_t kOnePlaneMode = 16;

// Success when the table reached its target (2 x the pair count); else
// the request that failed last, or how many blocks were found.
commands::Outcome find_system_blocks(const ProductionJob& job);

// The block map dump the search writes with info flags bit 1.
inline constexpr char kSearchBlockMapDumpName[] = "BlockMap_00.txt";

// Writes "BlockMap_NN.txt" into the folder: each chip's bitmap bytes, CE
// by CE and CH by CH; with `halve_ce` only the first half of the CEs.
bool write_block_map_dump(const std::string& folder, const UFDBlockMap& map, int number,
                          bool halve_ce);

}  // namespace osprey::nand
