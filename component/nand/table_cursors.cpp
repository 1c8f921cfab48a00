/*
 * Walks each chip's bits in the block map to hand out free blocks, one cursor per chip. The
 * constructor gives every chip a start and an end, so a doubled chip covers only its half of the
 * real chip's bits. The queries look only from the cursor up to that end. `take` sets the bit and
 * raises the chip's counter in the map, and `choose_next_chip` compares those counters. `take`
 * never moves a cursor: only `move_past` and `finish` do.
 */
#include "component/nand/table_cursors.h"

#include "component/nand/system_table_format.h"
#include "component/nand/ufd_block_map.h"

namespace osprey::nand {

ChipCursors::ChipCursors(UFDBlockMap& map, uint8_t real_ce_count)
    : map_(map), real_ce_count_(real_ce_count) {
  // One bitmap byte holds eight blocks. Example: 128 entries with 2 CEs, 1 CH and 1 real CE: chip
  // 0 walks [0, 512) and chip 1 walks [512, 1024). Without doubling, each chip walks [0, 1024).
  const uint32_t chips = uint32_t{map.ceCount} * map.chCount;
  const uint32_t blocks = map.entries * 8;
  const bool doubled = real_ce_count < map.ceCount;
  const uint32_t middle = map.entries / 2 * 8;
  for (uint32_t chip = 0; chip < chips; ++chip) {
    const bool upper = doubled && chip / map.chCount >= real_ce_count;
    position_.push_back(upper ? middle : 0);
    end_.push_back(doubled && !upper ? middle : blocks);
  }
}

uint32_t ChipCursors::row_bits(uint8_t chip) const {
  // The modulo folds a doubled CE onto its real one: with one real CE, CE 1 gives 0. The CE goes
  // in bits 28 and up, and the CH in bits 24 to 27.
  const uint32_t real_ce = ce(chip) % real_ce_count_;
  return real_ce << 28 | uint32_t{ch(chip)} << 24;
}

uint32_t ChipCursors::byte_index(uint8_t chip) const {
  // A finished walk reports the last byte of its range: an end of 512 gives byte 63, and
  // `bit_index` gives 8.
  return used_up(chip) ? end_[chip] / 8 - 1 : position_[chip] / 8;
}

uint8_t ChipCursors::bit_index(uint8_t chip) const {
  return used_up(chip) ? 8 : static_cast<uint8_t>(position_[chip] % 8);
}

uint8_t ChipCursors::choose_next_chip(uint8_t count) const {
  uint8_t best = table::kNoChip;
  for (uint8_t chip = 0; chip < count && chip < chips(); ++chip) {
    if (used_up(chip))
      continue;
    // The strict comparison keeps the earlier chip on ties.
    if (best == table::kNoChip || map_.counters[chip] < map_.counters[best])
      best = chip;
  }
  return best;
}

bool ChipCursors::is_free(uint8_t chip, uint32_t block) const {
  // A zero bit counts as free, and `take` writes 1.
  return get_block_bit(&map_, ce(chip), ch(chip), block / 8, block % 8) == 0;
}

uint32_t ChipCursors::free_ahead(uint8_t chip) const {
  uint32_t count = 0;
  for (uint32_t block = position_[chip]; block < end_[chip]; ++block)
    count += is_free(chip, block);
  return count;
}

std::optional<uint32_t> ChipCursors::next_free(uint8_t chip) const {
  for (uint32_t block = position_[chip]; block < end_[chip]; ++block) {
    if (is_free(chip, block))
      return block;
  }
  return std::nullopt;
}

std::optional<uint32_t> ChipCursors::next_free_group(uint8_t chip, uint32_t size) const {
  // Rounds the cursor up to a multiple of `size`: position 5 with size 4 starts at 8. A group must
  // end at or before the walk's end.
  for (uint32_t first = (position_[chip] + size - 1) / size * size; first + size <= end_[chip];
       first += size) {
    bool free = true;
    for (uint32_t block = first; block < first + size && free; ++block)
      free = is_free(chip, block);
    if (free)
      return first;
  }
  return std::nullopt;
}

void ChipCursors::take(uint8_t chip, uint32_t block) {
  set_block_bit(&map_, ce(chip), ch(chip), block / 8, block % 8, 1);
  // The counter is indexed by chip number, as in `choose_next_chip`.
  ++map_.counters[chip];
}

}  // namespace osprey::nand
