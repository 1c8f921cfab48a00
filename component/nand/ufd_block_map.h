#pragma once
// Block maps of the NAND production steps: one bitmap per chip (CE, CH) and
// LUN, 8 blocks per byte, bit set = bad, absent or taken.

#include <cstdint>

#include "osprey.h"

namespace osprey::nand {

// Limits of the record layout.
inline constexpr uint8_t kMaxLuns = 32;
inline constexpr uint8_t kMaxCe = 4;
inline constexpr uint8_t kMaxCh = 4;
// GetUFDBlockMap's answer for a bit or place that is not in the map.
inline constexpr uint8_t kNoBit = 0xFF;

// A set of `luns` maps with every bit and counter zero; null when a count is
// beyond the layout or memory runs out (nothing is left allocated then).
UFDBlockMapSet* create_block_map_set(uint8_t luns, uint8_t ce_count, uint8_t ch_count,
                                     uint32_t entries);
// Frees everything create_block_map_set made; null is fine.
void delete_block_map_set(UFDBlockMapSet* set);

// The bitmap byte at (ce, ch, byte), or null when that place is not in the
// map: outside its counts, or past the bytes allocated for the bitmap (for a
// map made elsewhere, past the lower 16 bits of its entries field).
uint8_t* block_map_byte(const UFDBlockMap* map, uint8_t ce, uint8_t ch, uint32_t byte_index);
// The whole bitmap byte; kNoByte (every block taken) outside the map.
inline constexpr uint8_t kNoByte = 0xFF;
uint8_t get_block_byte(const UFDBlockMap* map, uint8_t ce, uint8_t ch, uint32_t byte_index);

// Ignored for a bit above 7 or a place outside the map.
void set_block_bit(UFDBlockMap* map, uint8_t ce, uint8_t ch, uint32_t byte_index, uint8_t bit,
                   uint8_t value);
// 0 or 1; kNoBit for a bit above 7 or a place outside the map.
uint8_t get_block_bit(const UFDBlockMap* map, uint8_t ce, uint8_t ch, uint32_t byte_index,
                      uint8_t bit);

}  // namespace osprey::nand
