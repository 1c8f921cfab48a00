#pragma once
// The base flash type: the flash ID's maker, die, cell and plane facts in
// one 16-bit code whose hexadecimal digits are, from the top, the maker
// group (1, 3, 5), dies (2 several, 0 one), cells (2 MLC, 3 TLC) and planes.

#include <cstdint>
#include <span>

namespace osprey::nand {

inline constexpr uint16_t kDefaultFlashType = 0x0022;
inline constexpr uint16_t kCellMask = 0x00F0;
inline constexpr uint16_t kCellTlc = 0x0030;
inline constexpr uint16_t kMakerCellMask = 0xF0F0;
inline constexpr uint16_t kTlcOfMakerEc = 0x1030;
inline constexpr uint16_t kTlcOfMaker98 = 0x5030;

// From bytes 0..4 of the flash ID (fewer bytes give the default).
uint16_t judge_base_flash_type(std::span<const uint8_t> id);

}  // namespace osprey::nand
