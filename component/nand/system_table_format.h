#pragma once
// Layout of the controller's system tables: the LFT pages (block numbers of
// the user VBs), the TAT pages (where each LFT page lies), the WCT page
// (TAT_A, log and free block list) and the ExtWCT page (surplus blocks).
// Every 16-bit value is big-endian on the flash.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "osprey.h"

namespace osprey::nand::table {

inline constexpr uint16_t kNoBlock = 0xFFFF;
inline constexpr uint8_t kNoChip = 0xFF;

inline constexpr size_t kLftEntries = 1024;
inline constexpr size_t kTatEntriesPerPage = 512;
inline constexpr size_t kTatPages = 2;  // the TAT buffer holds two pages
inline constexpr size_t kTatEntries = kTatEntriesPerPage * kTatPages;
inline constexpr size_t kTatAEntries = 64;
inline constexpr size_t kWctListFirstWord = 128;
inline constexpr size_t kWctListWords = 1024 - kWctListFirstWord;  // 896
inline constexpr size_t kExtWctEntries = 1024;

inline constexpr size_t kEntryBytes = 4;
inline constexpr size_t kPageBytes = 2048;  // every table page but a large WCT
inline constexpr size_t kLargeWctBytes = 6144;
inline constexpr size_t kCompareChunk = 1024;
inline constexpr size_t kSectorBytes = 512;

// Flags of the flash parameter record that the build reads.
inline constexpr uint8_t kFlagClearLists = 0x01;
inline constexpr uint8_t kFlagDumps = 0x02;
inline constexpr uint8_t kFlagMarkBad = 0x04;
inline constexpr uint8_t kFlagWordAccessWct = 0x08;
// Result flags: the build ended with too few free VBs; the system block
// search is testing blocks marked bad.
inline constexpr uint32_t kResultFewFreeVbs = 0x01;
inline constexpr uint32_t kResultBadBlockSearch = 0x04;

// TAT_A entries with a fixed meaning.
inline constexpr size_t kTatAEraseCount = 0x20;
inline constexpr size_t kTatAWctBlocks = 0x21;
inline constexpr size_t kTatAExtWct = 0x22;
inline constexpr size_t kTatAExtWct2 = 0x23;

// Byte 1 of a TAT or TAT_A entry.
inline constexpr uint8_t kFirstOfPair = 0x00;
inline constexpr uint8_t kSecondOfPair = 0xFF;

using SpareTag = std::array<uint8_t, 6>;
inline constexpr SpareTag kLftTag = {'L', 'F', 'T', 'S', 'Y', 'S'};
inline constexpr SpareTag kTatTag = {'T', 'A', 'T', 'S', 'Y', 'S'};
inline constexpr SpareTag kWctTag = {'W', 'C', 'T', 'S', 'Y', 'S'};
inline constexpr SpareTag kExtWctTag = {'E', 'X', 'T', 'S', 'Y', 'S'};

// One TAT or TAT_A entry as it lies on the flash.
struct TableEntry {
  uint8_t chip_select = kNoChip;  // CE << 4 | CH
  uint8_t kind = kNoChip;
  uint16_t block = kNoBlock;

  bool empty() const { return chip_select == kNoChip && kind == kNoChip && block == kNoBlock; }
  uint8_t ce() const { return chip_select >> 4; }
  uint8_t ch() const { return chip_select & 0x0F; }
};

inline void put_be16(std::span<uint8_t> page, size_t at, uint16_t value) {
  page[at] = static_cast<uint8_t>(value >> 8);
  page[at + 1] = static_cast<uint8_t>(value);
}
inline uint16_t be16(std::span<const uint8_t> page, size_t at) {
  return static_cast<uint16_t>(page[at] << 8 | page[at + 1]);
}
inline void put_entry(std::span<uint8_t> page, size_t index, const TableEntry& entry) {
  const size_t at = index * kEntryBytes;
  page[at] = entry.chip_select;
  page[at + 1] = entry.kind;
  put_be16(page, at + 2, entry.block);
}
inline TableEntry entry_at(std::span<const uint8_t> page, size_t index) {
  const size_t at = index * kEntryBytes;
  return {page[at], page[at + 1], be16(page, at + 2)};
}

// The capacity field of the system record: big-endian sectors.
inline uint32_t capacity_of(const UFDSystemInfo& system) {
  return uint32_t{system.capacity[0]} << 24 | uint32_t{system.capacity[1]} << 16 |
         uint32_t{system.capacity[2]} << 8 | system.capacity[3];
}
inline void set_capacity(UFDSystemInfo& system, uint32_t sectors) {
  for (int i = 0; i < 4; ++i)
    system.capacity[i] = static_cast<BYTE>(sectors >> (24 - 8 * i));
}
// Sectors per block and chip the capacity counts with.
inline uint32_t sector_factor(const UFDSystemInfo& system) {
  const uint32_t base =
      system.sectorsPerBlock != 0 ? system.sectorsPerBlock : system.altSectorsPerBlock;
  return base * system.sectorFactorMultiplier;
}
// VBs the firmware keeps back from the capacity.
inline constexpr uint32_t kReservedVbs = 8;
// Spare VBs a build must leave: groups the capacity limit moves out of the
// LFT pages into the free lists.
inline constexpr int kFewestFreeVbs = 7;
// The capacity `vbs` user VBs give; with no more than the reserved ones the
// tables claim 123 sectors.
inline uint32_t capacity_for(uint64_t vbs, uint32_t chips, uint32_t factor) {
  constexpr uint32_t kCapacityOfFewVbs = 123;
  if (vbs <= kReservedVbs)
    return kCapacityOfFewVbs;
  const uint64_t sectors = (vbs - kReservedVbs) * chips * 2 * factor;
  return sectors > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(sectors);
}

}  // namespace osprey::nand::table
