#pragma once
// Per-chip cursors of the table build: where each chip's walk through its
// bitmap stands. Chip c is CE c / CH count, CH c mod CH count. With two dies
// shown as two CEs, a doubled chip shares its real chip's bitmap: the first
// half walks the lower half of the blocks, the second half the upper half.

#include <cstdint>
#include <optional>
#include <vector>

#include "osprey.h"

namespace osprey::nand {

class ChipCursors {
 public:
  // `real_ce_count` below the map's CE count means the dies are doubled.
  ChipCursors(UFDBlockMap& map, uint8_t real_ce_count);

  uint8_t chips() const { return static_cast<uint8_t>(position_.size()); }
  uint8_t ce(uint8_t chip) const { return chip / map_.chCount; }
  uint8_t ch(uint8_t chip) const { return chip % map_.chCount; }
  uint8_t chip_select(uint8_t chip) const { return static_cast<uint8_t>(ce(chip) << 4 | ch(chip)); }
  // CE and CH bits of a row on the flash: a doubled CE is its real one.
  uint32_t row_bits(uint8_t chip) const;
  uint8_t chip_of(uint8_t ce, uint8_t ch) const {
    return static_cast<uint8_t>(ce * map_.chCount + ch);
  }

  uint32_t position(uint8_t chip) const { return position_[chip]; }
  uint32_t end(uint8_t chip) const { return end_[chip]; }
  bool used_up(uint8_t chip) const { return position_[chip] >= end_[chip]; }
  // The bitmap byte and bit the cursor is at; bit 8 once the walk is over.
  uint32_t byte_index(uint8_t chip) const;
  uint8_t bit_index(uint8_t chip) const;

  // Among the first `count` chips (never beyond the map's), the one not used
  // up with the fewest blocks counted in the map, the first on ties; kNoChip
  // when there is none.
  uint8_t choose_next_chip(uint8_t count) const;

  bool is_free(uint8_t chip, uint32_t block) const;
  // Free blocks from the cursor to the end of the chip's walk.
  uint32_t free_ahead(uint8_t chip) const;
  // The first free block at or after the cursor.
  std::optional<uint32_t> next_free(uint8_t chip) const;
  // The first aligned group of `size` free blocks at or after the cursor.
  std::optional<uint32_t> next_free_group(uint8_t chip, uint32_t size) const;
  void move_past(uint8_t chip, uint32_t block) { position_[chip] = block + 1; }
  // Ends the walk of a chip that has nothing left to give.
  void finish(uint8_t chip) { position_[chip] = end_[chip]; }
  // Sets the block's bit and counts it for its chip.
  void take(uint8_t chip, uint32_t block);

 private:
  UFDBlockMap& map_;
  uint8_t real_ce_count_;
  std::vector<uint32_t> position_;
  std::vector<uint32_t> end_;
};

}  // namespace osprey::nand
