#pragma once
// The base flash type: the flash ID's maker, die, cell and plane facts in
// one 16-bit code whose hexadecimal digits are, from the top, the maker
// group (flash_parts.h), dies (2 several, 0 one), cells (2 MLC, 3 TLC) and
// planes. Records carry it in 32 bits; only the low 16 count.

#include <cstdint>
#include <span>

namespace osprey::nand {

inline constexpr uint16_t kDefaultFlashType = 0x0022;
inline constexpr uint16_t kCellMask = 0x00F0;
inline constexpr uint16_t kCellMlc = 0x0020;
inline constexpr uint16_t kCellTlc = 0x0030;

constexpr uint8_t maker_group_of(uint32_t type) {
  return type >> 12 & 0xF;
}
constexpr bool several_dies(uint32_t type) {
  return (type >> 8 & 0xF) == 2;
}
constexpr bool mlc_type(uint32_t type) {
  return (type & kCellMask) == kCellMlc;
}
constexpr bool tlc_type(uint32_t type) {
  return (type & kCellMask) == kCellTlc;
}
constexpr uint8_t planes_of(uint32_t type) {
  return type & 0xF;
}

// From bytes 0..4 of the flash ID (fewer bytes give the default), traced.
uint16_t judge_base_flash_type(std::span<const uint8_t> id);

}  // namespace osprey::nand
