// What both builders share: setup, the table pages' bytes, the free lists,
// capacity and page totals.

#include "component/nand/table_build.h"

#include <algorithm>

#include "component/nand/flash_parts.h"
#include "component/nand/system_table_texts.h"
#include "platform/trace/trace.h"

namespace osprey::nand {

// cursors_ walks the map with the real CE count. doubled_ is set only when DieDoubling has raised
// map.ceCount above that count. Dumps are on only with kFlagDumps.
TableBuild::TableBuild(const TableDevice& device, uint8_t index, UFDBlockMap& map,
                       UFDFlashInfo& info, UFDSystemInfo& system, uint8_t real_ce_count)
    : device_(device),
      index_(index),
      map_(map),
      info_(info),
      system_(system),
      cursors_(map, real_ce_count),
      dumps_((info.flags & table::kFlagDumps) != 0),
      doubled_(real_ce_count < map.ceCount),
      ed3_(ed3_part(system.makerCode, system.flashIdByte2)) {}

// Quads are used for four-plane flash, eD3 parts and even_partner types; every other part uses
// pairs.
uint32_t TableBuild::table_group_size() const {
  return info_.planeNumber == 4 || ed3_ || even_partner(type()) ? 4 : 2;
}

// Splits CE << 4 | CH; for example, 0x21 gives CE 2, CH 1.
uint8_t TableBuild::chip_of_select(uint8_t chip_select) const {
  return cursors_.chip_of(chip_select >> 4, chip_select & 0x0F);
}

bool TableBuild::Prepare() {
  if (ed3_)
    platform::trace::debug(texts::kEd3);
  const uint32_t capacity = table::capacity_of(system_);
  const uint32_t factor = table::sector_factor(system_);
  // A nonzero capacity with a zero factor would divide by zero below.
  if (capacity != 0 && factor == 0) {
    platform::trace::debugf(texts::kRefused, "capacity asked for with no sectors per block");
    return false;
  }
  // This inverts table::capacity_for. Capacity 65536 with factor 256 on 4 chips gives 65536/256/8
  // + 8 = 40, and capacity_for(40) gives back 32*4*2*256 = 65536.
  vb_limit_ = capacity == 0 ? 0 : capacity / factor / (uint32_t{chips()} * 2) + table::kReservedVbs;
  platform::trace::debugf(texts::kVbLimit, vb_limit_);
  // A failed ECC read returns before any system field is touched.
  if (!ReadEccSetting())
    return false;
  system_.ceCountDoubled = map_.ceCount;
  system_.chCount = map_.chCount;
  // ceCount reports the real CEs, while ceCountDoubled keeps the map's count, which may be
  // doubled.
  system_.ceCount = doubled_ ? map_.ceCount / 2 : map_.ceCount;
  system_.chipCount = chips();
  system_.chCount2 = map_.chCount;
  system_.logBlockCount = info_.logBlockGroups;
  system_.lastLftEntries = 0;
  // For example, 4 chips give 1024/4 = 256 LFT entries per chip.
  system_.entriesPerChip = static_cast<WORD>(table::kLftEntries / chips());
  system_.lftPages = 0;
  system_.tatPages = 0;
  dumps_.block_map(1, map_);
  return true;
}

// TAT page n keeps its pair in TAT_A slots 2n and 2n+1, with kind 0x00 for the first block and
// 0xFF for the second.
void TableBuild::set_tat_a_pair(size_t first_index, const TableGroup& group) {
  const uint8_t select = cursors_.chip_select(group.chip);
  tat_a_[first_index] = {select, table::kFirstOfPair, group.first};
  tat_a_[first_index + 1] = {select, table::kSecondOfPair, group.second};
}

// The erase count fills one whole entry: 0x01020304 becomes chip_select 0x01, kind 0x02 and block
// 0x0304. The WCT entry holds the first block's high and low bytes, then the second block.
void TableBuild::set_special_entries() {
  const uint32_t erase_count = info_.eraseCount;
  platform::trace::debugf(texts::kEraseCount, erase_count);
  tat_a_[table::kTatAEraseCount] = {static_cast<uint8_t>(erase_count >> 24),
                                    static_cast<uint8_t>(erase_count >> 16),
                                    static_cast<uint16_t>(erase_count)};
  tat_a_[table::kTatAWctBlocks] = {static_cast<uint8_t>(wct_blocks_[0] >> 8),
                                   static_cast<uint8_t>(wct_blocks_[0]), wct_blocks_[1]};
}

// The CE/CH fields are 0 because these blocks come from chip 0. write_tables empties both entries
// when no ExtWCT page is written.
void TableBuild::set_ext_wct_entries(const TableGroup& group) {
  ext_wct_blocks_[0] = group.first;
  ext_wct_blocks_[1] = group.second;
  tat_a_[table::kTatAExtWct] = {0, 0, group.first};
  tat_a_[table::kTatAExtWct2] = {0, 0, group.second};
  platform::trace::debugf(texts::kExtWct1, group.first);
  platform::trace::debugf(texts::kExtWct2, group.second);
}

bool TableBuild::find_chip0_pair(TableGroup& group, bool one_plane) {
  // These blocks are addressed without chip bits: they must lie on chip 0.
  group = one_plane ? FindTablePair1P(0) : FindTableGroup(0, table_group_size());
  // This also rejects a failed search, whose chip is kNoChip.
  if (group.chip != 0) {
    platform::trace::debug(texts::kNoWctBlocks);
    return false;
  }
  return true;
}

// Each group moved out of the LFT is one free VB; the log and free groups
// gathered before the page loop are not.
bool TableBuild::move_to_free_lists(std::span<uint16_t> group) {
  // The group goes to the WCT list first and to the ExtWCT list once the WCT list is full. It is
  // cleared from the LFT even when neither list takes it. With a group of 4, the ExtWCT count
  // reaching 1024 returns false, because a further group could not fit, and the fill stops.
  bool more = true;
  if (wct_list_count_ + group.size() <= wct_list_.size()) {
    std::copy(group.begin(), group.end(), wct_list_.begin() + wct_list_count_);
    wct_list_count_ += group.size();
    ++free_vbs_;
  } else if (ext_wct_count_ + group.size() <= ext_wct_.size()) {
    std::copy(group.begin(), group.end(), ext_wct_.begin() + ext_wct_count_);
    ext_wct_count_ += group.size();
    ++free_vbs_;
    more = ext_wct_count_ + group.size() <= ext_wct_.size();
  } else {
    more = false;
  }
  std::fill(group.begin(), group.end(), table::kNoBlock);
  return more;
}

// Goes through every chip without breaking early, so each used-up chip in the lower half gets its
// trace.
bool TableBuild::cursors_stop() const {
  bool stop = false;
  for (uint8_t chip = 0; chip < chips(); ++chip) {
    if (!cursors_.used_up(chip))
      continue;
    stop = true;
    if (doubled_ && cursors_.ce(chip) < map_.ceCount / 2)
      platform::trace::debug(texts::kStopLoop3);
  }
  return stop;
}

// A guess from the free blocks ahead of the cursors, for the progress
// reports only: the LFT pages, the TAT pages listing them, the ExtWCT page
// when the WCT list cannot take the surplus, and the WCT page.
uint64_t TableBuild::estimated_pages(bool one_plane) const {
  // For example, 1000 free blocks on each of 4 two-plane chips give 500 VBs. With a group of 4
  // that is 256 per page and 2 LFT pages, plus 1 TAT page, no ExtWCT and 1 WCT page, 4 in all.
  const uint32_t blocks_per_chip = one_plane ? 2 : planes();
  uint64_t vbs = UINT64_MAX;
  for (uint8_t chip = 0; chip < chips(); ++chip)
    vbs = std::min<uint64_t>(vbs, cursors_.free_ahead(chip) / blocks_per_chip);
  const uint64_t in_lft = vb_limit_ == 0 ? vbs : std::min<uint64_t>(vbs, vb_limit_);
  const size_t group = one_plane ? 2u * chips() : chips();
  const uint64_t per_page = table::kLftEntries / group;
  const uint64_t lft = std::max<uint64_t>(1, (in_lft + per_page - 1) / per_page);
  const uint64_t tat_entries = lft * (one_plane ? 2 : 1);
  const uint64_t tat = (tat_entries + table::kTatEntriesPerPage - 1) / table::kTatEntriesPerPage;
  // The surplus blocks above the limit are compared with the room left in the WCT list.
  const bool ext = (vbs - in_lft) * group > wct_list_.size() - wct_list_count_;
  return lft + tat + (ext ? 1 : 0) + 1;
}

// The capacity is stored even when the limit check below fails.
bool TableBuild::StoreCapacity() {
  table::set_capacity(system_,
                      table::capacity_for(lft_vbs_, chips(), table::sector_factor(system_)));
  if (vb_limit_ != 0 && vb_count_ < vb_limit_) {
    platform::trace::debugf(texts::kVbCount, vb_count_, vb_limit_);
    platform::trace::debug(texts::kVbNotEnough);
    return false;
  }
  return true;
}

void TableBuild::StorePageTotals() {
  const uint32_t pages = system_.lftPages;
  // For example, 3 pages with 512 entries on the last give 2*1024 + 512 = 2560 entries.
  const uint64_t entries =
      pages == 0 ? 0 : uint64_t{pages - 1} * table::kLftEntries + last_page_entries_;
  system_.sectorCount =
      static_cast<DWORD>(entries * device_.pages_per_block * system_.sectorFactorMultiplier * 2);
  // Overwrites the value fill_lft_page set at the stop, counted per chip here: 512 on 4 chips
  // gives 128.
  system_.lastLftEntries = static_cast<WORD>(last_page_entries_ / chips());
}

std::vector<uint8_t> TableBuild::lft_page() const {
  return words_page(lft_);
}

// Each word is stored big-endian, so the 1024 LFT words make a 2048-byte page.
std::vector<uint8_t> TableBuild::words_page(std::span<const uint16_t> words) {
  std::vector<uint8_t> page(words.size() * 2);
  for (size_t i = 0; i < words.size(); ++i)
    table::put_be16(page, 2 * i, words[i]);
  return page;
}

// Page n holds entries n*512 to n*512+511 at 4 bytes each, making 2048 bytes.
std::vector<uint8_t> TableBuild::tat_page(size_t page) const {
  std::vector<uint8_t> bytes(table::kPageBytes);
  for (size_t i = 0; i < table::kTatEntriesPerPage; ++i)
    table::put_entry(bytes, i, tat_[page * table::kTatEntriesPerPage + i]);
  return bytes;
}

std::vector<uint8_t> TableBuild::ext_wct_page() const {
  return words_page(ext_wct_);
}

// TAT_A uses bytes 0 to 255 and the list words 128 to 1023 use bytes 256 to 2047. A 2048-byte page
// therefore holds both, and the rest of a 6144-byte page stays 0xFF. A page of fewer sectors keeps
// only the leading bytes.
std::vector<uint8_t> TableBuild::wct_page() const {
  const size_t large =
      (info_.flags & table::kFlagWordAccessWct) ? table::kLargeWctBytes : table::kPageBytes;
  std::vector<uint8_t> page(std::min<size_t>(large, info_.sectorsPerPage * table::kSectorBytes),
                            0xFF);
  std::vector<uint8_t> full(table::kLargeWctBytes, 0xFF);
  for (size_t i = 0; i < tat_a_.size(); ++i)
    table::put_entry(full, i, tat_a_[i]);
  for (size_t i = 0; i < wct_list_.size(); ++i)
    table::put_be16(full, 2 * (table::kWctListFirstWord + i), wct_list_[i]);
  std::copy_n(full.begin(), page.size(), page.begin());
  return page;
}

}  // namespace osprey::nand
