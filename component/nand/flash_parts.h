#pragma once
// What the code knows about flash parts, in two tables: one row per maker
// (flash ID byte 0) and one row per part (the ID bytes after it). Adding a
// part is one row of kFlashParts. Everything else asks these tables rather
// than testing ID bytes or type digits itself. Header-only, so that the tool
// can name a flash without linking the NAND code.

#include <array>
#include <cstdint>
#include <span>

#include "component/nand/flash_type.h"

namespace osprey::nand {

// Handling that a maker's TLC parts need.
struct TlcRules {
  // Only the first third of a block's pages is written, and the table build
  // predicts its LFT pages and takes its first TAT blocks from chip 0.
  bool special = false;
  uint16_t scan_pages = 0;  // pages per block the bad block scan reads; 0: all
  // The odd block of a pair (and the odd chip for table blocks) is used only
  // through its even partner.
  bool even_partner = false;
};

struct FlashMaker {
  uint8_t code = 0;
  uint8_t second_code = 0;       // a second maker byte with the same parts
  uint8_t group = 0;             // top digit of its base types; 0: no types known
  const char* name = "other";    // as the tool prints it
  uint8_t blocks_per_entry = 0;  // a die's basic blocks per map entry; 0: the map's CH count
  bool dies_as_ces = false;      // a two-die part is built as two CEs
  uint8_t ed3_nibble = 0;        // ID byte 2's low nibble of its eD3 parts; 0: none
  TlcRules tlc;
};

inline constexpr FlashMaker kUnknownMaker{};
inline constexpr FlashMaker kFlashMakers[] = {
    {0xEC, 0xEC, 1, "0xEC", 4, true, 0, {true, 64, false}},
    {0x2C, 0x2C, 3, "0x2C", 8, true, 0, {}},
    {0x98, 0x45, 5, "0x98/0x45", 4, true, 8, {true, 86, true}},
    {0x89, 0x89, 0, "0x89", 8, false, 0, {}},
};

// One flash ID byte: byte AND mask = value.
struct IdBits {
  uint8_t mask = 0;
  uint8_t value = 0;
};
inline constexpr IdBits kAnyByte{};
constexpr IdBits exactly(uint8_t value) {
  return {0xFF, value};
}

// Whether a part has several dies: by its row, or by ID byte 2's die bits.
enum class Dies : uint8_t { kOne, kSeveral, kFromIdBits };
inline constexpr uint8_t kDieBits = 0x03;

struct FlashPart {
  uint8_t maker;             // the maker row's first code
  std::array<IdBits, 4> id;  // flash ID bytes 1 to 4
  Dies dies;
  uint8_t cells;  // the type's cell digit: 2 MLC, 3 TLC
  uint8_t planes;
};

inline constexpr uint8_t kMlc = 2;
inline constexpr uint8_t kTlc = 3;

// Tried in order; the first whose bytes match gives the type.
inline constexpr FlashPart kFlashParts[] = {
    // Two-die parts whose die bits say one die.
    {0xEC, {exactly(0xDE), exactly(0x95), exactly(0x76), exactly(0x68)}, Dies::kSeveral, kMlc, 2},
    {0xEC, {exactly(0xDE), exactly(0xD5), exactly(0x7A), exactly(0x58)}, Dies::kSeveral, kMlc, 2},
    // Cells in ID byte 2 bits 3..2, planes in byte 4 bits 3..1.
    {0xEC, {kAnyByte, {0x0C, 0x04}, kAnyByte, {0x0E, 0x04}}, Dies::kFromIdBits, kMlc, 2},
    {0xEC, {kAnyByte, {0x0C, 0x04}, kAnyByte, {0x0E, 0x08}}, Dies::kFromIdBits, kMlc, 4},
    {0xEC, {kAnyByte, {0x0C, 0x08}, kAnyByte, {0x0E, 0x04}}, Dies::kFromIdBits, kTlc, 2},
    {0xEC, {kAnyByte, {0x0C, 0x08}, kAnyByte, {0x0E, 0x08}}, Dies::kFromIdBits, kTlc, 4},
    // Cells in ID byte 2 bits 3..2, planes in byte 4 bits 1..0.
    {0x2C, {kAnyByte, {0x0C, 0x04}, kAnyByte, {0x03, 0x01}}, Dies::kFromIdBits, kMlc, 2},
    {0x2C, {kAnyByte, {0x0C, 0x04}, kAnyByte, {0x03, 0x02}}, Dies::kFromIdBits, kMlc, 4},
    {0x2C, {kAnyByte, {0x0C, 0x08}, kAnyByte, {0x03, 0x01}}, Dies::kFromIdBits, kTlc, 2},
    {0x2C, {kAnyByte, {0x0C, 0x08}, kAnyByte, {0x03, 0x02}}, Dies::kFromIdBits, kTlc, 4},
    // Whole low nibble of ID byte 2, planes in byte 4 bits 3..2.
    {0x98, {kAnyByte, {0x0F, 0x04}, kAnyByte, {0x0C, 0x04}}, Dies::kOne, kMlc, 2},
    {0x98, {kAnyByte, {0x0F, 0x04}, kAnyByte, {0x0C, 0x08}}, Dies::kOne, kMlc, 4},
    {0x98, {kAnyByte, {0x0F, 0x05}, kAnyByte, {0x0C, 0x08}}, Dies::kSeveral, kMlc, 2},
    {0x98, {kAnyByte, {0x0F, 0x05}, kAnyByte, {0x0C, 0x0C}}, Dies::kSeveral, kMlc, 4},
    {0x98, {kAnyByte, {0x0F, 0x08}, kAnyByte, {0x0C, 0x00}}, Dies::kOne, kTlc, 2},
    {0x98, {kAnyByte, {0x0F, 0x08}, kAnyByte, {0x0C, 0x04}}, Dies::kOne, kTlc, 4},
    {0x98, {kAnyByte, {0x0F, 0x09}, kAnyByte, {0x0C, 0x04}}, Dies::kSeveral, kTlc, 2},
    {0x98, {kAnyByte, {0x0F, 0x09}, kAnyByte, {0x0C, 0x08}}, Dies::kSeveral, kTlc, 4},
};

inline constexpr size_t kFlashIdBytesJudged = 5;

constexpr const FlashMaker& maker_of(uint8_t code) {
  for (const FlashMaker& maker : kFlashMakers) {
    if (maker.code == code || maker.second_code == code)
      return maker;
  }
  return kUnknownMaker;
}

// A part row's maker must have a type group, and its digits their codes.
constexpr bool parts_are_well_formed() {
  for (const FlashPart& part : kFlashParts) {
    const FlashMaker& maker = maker_of(part.maker);
    if (maker.code != part.maker || maker.group == 0 ||
        (part.cells != kMlc && part.cells != kTlc) || (part.planes != 2 && part.planes != 4))
      return false;
  }
  return true;
}
static_assert(parts_are_well_formed());

// The maker whose group a base type carries; the unknown maker for group 0.
constexpr const FlashMaker& maker_of_type(uint32_t type) {
  for (const FlashMaker& maker : kFlashMakers) {
    if (maker.group != 0 && maker.group == maker_group_of(type))
      return maker;
  }
  return kUnknownMaker;
}

constexpr bool die_bits_set(uint8_t id_byte2) {
  return (id_byte2 & kDieBits) != 0;
}

// Dies in one chip by the die bits: 1, 2, 4 or 8.
constexpr uint32_t dies_of(uint8_t id_byte2) {
  return 1u << (id_byte2 & kDieBits);
}

// Without the trace: the tool's naming uses this too.
constexpr uint16_t base_flash_type(std::span<const uint8_t> id) {
  if (id.size() < kFlashIdBytesJudged)
    return kDefaultFlashType;
  const FlashMaker& maker = maker_of(id[0]);
  for (const FlashPart& part : kFlashParts) {
    if (part.maker != maker.code)
      continue;
    bool matches = true;
    for (size_t i = 0; i < part.id.size(); ++i)
      matches = matches && (id[i + 1] & part.id[i].mask) == part.id[i].value;
    if (!matches)
      continue;
    const bool several =
        part.dies == Dies::kSeveral || (part.dies == Dies::kFromIdBits && die_bits_set(id[2]));
    return static_cast<uint16_t>(maker.group << 12 | (several ? 0x200 : 0) | part.cells << 4 |
                                 part.planes);
  }
  return kDefaultFlashType;
}

// A two-die part the table build shows as two CEs, one per die.
constexpr bool dies_built_as_ces(uint8_t maker_code, uint8_t id_byte2) {
  return maker_of(maker_code).dies_as_ces && (id_byte2 & kDieBits) == 1;
}

// A part whose log and free blocks go in aligned groups of four (eD3).
constexpr bool ed3_part(uint8_t maker_code, uint8_t id_byte2) {
  const uint8_t nibble = maker_of(maker_code).ed3_nibble;
  return nibble != 0 && (id_byte2 & 0x0F) == nibble;
}

// A die's basic blocks for a map of `entries` entries per chip.
constexpr uint32_t basic_blocks_of(uint8_t maker_code, uint32_t entries, uint32_t dies,
                                   uint32_t ch_count) {
  const uint8_t per_entry = maker_of(maker_code).blocks_per_entry;
  return per_entry == 0 ? ch_count : entries * per_entry / dies;
}

// The TLC handling of a type's maker; none for MLC or an unknown maker.
constexpr TlcRules tlc_rules(uint32_t type) {
  return tlc_type(type) ? maker_of_type(type).tlc : TlcRules{};
}

constexpr bool special_tlc(uint32_t type) {
  return tlc_rules(type).special;
}

constexpr bool even_partner(uint32_t type) {
  return tlc_rules(type).even_partner;
}

}  // namespace osprey::nand
