#pragma once
// How the flash test state meets the ordinary NAND commands: erasing or a
// host program leaves a block in SLC mode, a mark may never take or read
// back garbled under the scrambler.

#include <cstdint>
#include <span>

#include "sim/storage/flash_drive_state.h"

namespace sim::storage {

uint32_t block_row_of(const NandArray& nand, uint32_t row);
// After an erase or a host program of the row's block.
void note_slc_block(FlashDriveState& state, uint32_t row);
bool mark_takes(const FlashDriveState& state, uint32_t row);
// Spare bytes as the host reads them, with a scrambled mark applied.
void show_mark(const FlashDriveState& state, uint32_t row, std::span<uint8_t> spare);

}  // namespace sim::storage
