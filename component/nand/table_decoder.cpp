/*
 * Reads the system tables back through vendor reads and checks them against each other, the block
 * map and the system record, gathering findings in a TableReport. `run` fixes the order: find the
 * WCT page on chip 0 by its spare tag, read the TAT pages, gather the table blocks, walk the LFT
 * pages, free lists and ExtWCT page, and optionally read bad block marks. It then checks the map
 * and the system record. `check_listed` compares each block with `table_blocks_` and `listed_`, so
 * table blocks must be gathered before any list is read. After the first failed read, every later
 * read returns false without sending a command.
 */
#include "component/nand/table_decoder.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <optional>
#include <set>

#include "component/commands/method_modes.h"
#include "component/nand/system_table_format.h"
#include "component/nand/ufd_block_map.h"
#include "platform/progress/progress.h"

namespace osprey::nand {
namespace {

namespace mode = commands::mode;
using table::TableEntry;

// Past this many faults, only `faults_left_out` grows.
constexpr size_t kMaxFaults = 64;

// A block on the flash: real CE and CH, block number.
struct Place {
  uint8_t ce;
  uint8_t ch;
  uint32_t block;
  // The defaulted comparison orders by CE, then CH, then block, which lets Place key the set and
  // map below.
  auto operator<=>(const Place&) const = default;
};

// Its members build up during `run`, so each Decoder serves a single run.
class Decoder {
 public:
  Decoder(commands::CVCommCMDControl& vendor, platform::scsi::Handle handle,
          const TableGeometry& geometry, const UFDBlockMap* map, const UFDSystemInfo* system)
      : vendor_(vendor), handle_(handle), geometry_(geometry), map_(map), system_(system) {}

  TableReport run();

 private:
  void fault(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // The first page's row, with the CE and CH above it. Example: block 3 with 64 pages per block on
  // CE 1 CH 0 gives 0xC0 | 0x10000000 = 0x100000C0.
  uint32_t row(const Place& place) const {
    return place.block * geometry_.pages_per_block | uint32_t{place.ce} << 28 |
           uint32_t{place.ch} << 24;
  }
  // The high nibble is the CE, taken modulo the CE count so a doubled CE becomes its real one. The
  // low nibble is the CH. With 2 CEs, 0x21 gives CE 0 CH 1.
  Place place_of_select(uint8_t chip_select, uint32_t block) const {
    return {static_cast<uint8_t>((chip_select >> 4) % geometry_.ce_count),
            static_cast<uint8_t>(chip_select & 0x0F), block};
  }
  // Chip 5 with 2 channels becomes select 0x21 (CE 2, CH 1), which `place_of_select` then folds.
  Place place_of_chip(size_t chip, uint32_t block) const {
    return place_of_select(
        static_cast<uint8_t>(chip / geometry_.ch_count << 4 | chip % geometry_.ch_count), block);
  }
  // `ok` passed on; the first failure is kept as the report's read failure.
  bool answered(bool ok, const char* what, uint32_t row);
  // Both fail at once, sending nothing, once a read failed.
  bool read_spare(uint32_t row, table::SpareTag& tag);
  bool read_page(uint32_t row, size_t length, bool word, std::vector<uint8_t>& page);
  bool find_wct(std::vector<uint8_t>& wct);
  // The WCT pages among `blocks` that name their own block; the first is kept.
  size_t search_wct(const std::vector<uint32_t>& blocks, std::vector<uint8_t>& wct);
  void add_table_block(const Place& place, uint32_t size);
  void read_tat_pages(const std::vector<uint8_t>& wct);
  void add_wct_table_blocks(const std::vector<uint8_t>& wct);
  void read_lft_pages();
  void read_lists(const std::vector<uint8_t>& wct);
  // Checks one listed block group; `where` names it in a fault.
  void check_listed(const Place& place, const char* where, size_t page, size_t entry);
  // Reads the bad block mark of every listed block, once each (deep, or
  // without the map).
  void check_marks();
  bool marked_bad(const Place& place);
  bool map_bit(const Place& place, uint8_t& bit) const;
  void check_table_blocks_in_map();
  void check_system_record();
  // The LFT entries of one VB group. One-plane layouts give each chip two neighbouring entries.
  // Example: 4 chips one-plane gives a group of 8, and entry 13 maps to 13 % 8 / 2 = chip 2.
  size_t group() const { return report_.one_plane ? 2u * report_.chips : report_.chips; }
  size_t chip_of_entry(size_t entry) const {
    return report_.one_plane ? entry % group() / 2 : entry % group();
  }
  uint32_t listed_size() const { return report_.one_plane ? 1 : geometry_.planes; }

  commands::CVCommCMDControl& vendor_;
  platform::scsi::Handle handle_;
  TableGeometry geometry_;
  const UFDBlockMap* map_;
  const UFDSystemInfo* system_;
  TableReport report_;
  std::vector<TableEntry> tat_;
  std::vector<Place> tat_a_blocks_;
  std::set<Place> table_blocks_;
  std::map<Place, std::string> listed_;
  // Blocks tested: chip 0's blocks searched for the WCT page, then (deep)
  // the listed blocks for their marks.
  std::optional<platform::progress::StepCount> progress_;
};

void Decoder::fault(const char* format, ...) {
  // The cap is checked before formatting, so dropped faults cost nothing.
  if (report_.faults.size() >= kMaxFaults) {
    ++report_.faults_left_out;
    return;
  }
  char text[200];
  va_list args;
  va_start(args, format);
  // vsnprintf truncates longer text to 199 characters.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  report_.faults.emplace_back(text);
}

bool Decoder::answered(bool ok, const char* what, uint32_t row) {
  // Only the first failure is recorded. Its fault tells the reader that later gaps come from the
  // stop, not from the tables.
  if (!ok && report_.read_failure.empty()) {
    char text[80];
    std::snprintf(text, sizeof text, "the %s of row 0x%08X failed", what, row);
    report_.read_failure = text;
    fault("%s; nothing was read after it", text);
  }
  return ok;
}

bool Decoder::read_spare(uint32_t row, table::SpareTag& tag) {
  // A return of 1 counts as answered. The emptiness check comes first, so after a failure no
  // command reaches the drive.
  return report_.read_failure.empty() &&
         answered(vendor_.SpareAccessRead(handle_, mode::kSpareRead, 0, 0, 0, 0, row, tag.size(),
                                          tag.data()) == 1,
                  "spare read", row);
}

bool Decoder::read_page(uint32_t row, size_t length, bool word, std::vector<uint8_t>& page) {
  page.assign(length, 0);
  // The sector count comes from the length, and only the low nibble of the access parameter is
  // passed on.
  const auto sectors = static_cast<uint8_t>(length / table::kSectorBytes);
  const uint8_t access = geometry_.access_parameter & 0x0F;
  const auto bytes = static_cast<uint32_t>(length);
  return report_.read_failure.empty() &&
         answered((word ? vendor_.WordAccessRead(handle_, mode::kWordRead, sectors, access, 0, 0,
                                                 row, bytes, page.data(), geometry_.pages_per_block)
                        : vendor_.BlockAccessRead(handle_, mode::kPageRead, sectors, access, 0, 0,
                                                  row, bytes, page.data())) == 1,
                  "page read", row);
}

bool Decoder::find_wct(std::vector<uint8_t>& wct) {
  // The build takes the WCT blocks from chip 0's good blocks and sets them
  // in the map: with the map at hand those are the blocks to search first.
  std::vector<uint32_t> set_in_map;
  std::vector<uint32_t> others;
  // With a map and no deep request, the search starts with the narrow set. Otherwise every block
  // lands in `others`.
  const bool narrowed = map_ != nullptr && !geometry_.deep;
  for (uint32_t block = 0; block < geometry_.blocks_per_chip; ++block) {
    uint8_t bit = 0;
    (narrowed && map_bit({0, 0, block}, bit) && bit == 1 ? set_in_map : others).push_back(block);
  }
  // The total first counts only the blocks searched first. It is raised if the search falls back
  // to the rest.
  progress_.emplace("table search", "blocks", narrowed ? set_in_map.size() : others.size());
  size_t found = narrowed ? search_wct(set_in_map, wct) : 0;
  // The fallback runs only when the narrow pass found nothing and no read failed.
  if (found == 0 && report_.read_failure.empty()) {
    if (narrowed)
      progress_->set_total(set_in_map.size() + others.size());
    found = search_wct(others, wct);
  }
  if (found > 1)
    fault("%zu WCT pages name their own block; the tables are ambiguous", found);
  return found != 0;
}

size_t Decoder::search_wct(const std::vector<uint32_t>& blocks, std::vector<uint8_t>& wct) {
  // Word access reads at most one page's sectors, capped by the large WCT size. Otherwise one
  // fixed page is read.
  const size_t length = geometry_.word_access_wct
                            ? std::min<size_t>(table::kLargeWctBytes,
                                               geometry_.sectors_per_page * table::kSectorBytes)
                            : table::kPageBytes;
  size_t found = 0;
  for (const uint32_t block : blocks) {
    table::SpareTag tag{};
    const uint32_t page_row = block * geometry_.pages_per_block;
    const bool read = read_spare(page_row, tag);
    ++report_.searched_blocks;
    progress_->advance();
    // A failed spare read ends the search, and the count so far is returned.
    if (!read)
      return found;
    if (tag != table::kWctTag)
      continue;
    std::vector<uint8_t> page;
    if (!read_page(page_row, length, geometry_.word_access_wct, page)) {
      fault("WCT page in block 0x%X cannot be read", block);
      continue;
    }
    const TableEntry own = table::entry_at(page, table::kTatAWctBlocks);
    // The entry's chip select and kind together form a block number. Select 0x01 with kind 0x20
    // names block 0x120, which must be this block.
    if ((uint32_t{own.chip_select} << 8 | own.kind) != block)
      continue;  // a page left from an older build names other blocks
    ++found;
    // Only the first matching page is kept. Later ones only raise the count that `find_wct`
    // reports as ambiguous.
    if (wct.empty()) {
      wct = std::move(page);
      report_.wct_blocks[0] = static_cast<uint16_t>(block);
      report_.wct_blocks[1] = own.block;
    }
  }
  return found;
}

void Decoder::add_table_block(const Place& place, uint32_t size) {
  for (uint32_t k = 0; k < size; ++k)
    table_blocks_.insert({place.ce, place.ch, place.block + k});
}

void Decoder::read_tat_pages(const std::vector<uint8_t>& wct) {
  for (size_t page = 0; page < table::kTatPages; ++page) {
    // Each TAT page takes two consecutive entries. Only the first is read, and both are recorded
    // as table blocks. The first empty entry ends the list.
    const TableEntry first = table::entry_at(wct, 2 * page);
    const TableEntry second = table::entry_at(wct, 2 * page + 1);
    if (first.empty())
      break;
    const Place place = place_of_select(first.chip_select, first.block);
    tat_a_blocks_.push_back(place);
    tat_a_blocks_.push_back(place_of_select(second.chip_select, second.block));
    table::SpareTag tag{};
    std::vector<uint8_t> bytes;
    // A failed read, a wrong tag or an unreadable page stops the loop, so no later TAT page is
    // read.
    if (!read_spare(row(place), tag) || tag != table::kTatTag ||
        !read_page(row(place), table::kPageBytes, false, bytes)) {
      fault("TAT page %zu (chip select 0x%02X, block 0x%X) is not on the flash", page,
            first.chip_select, first.block);
      break;
    }
    ++report_.tat_pages;
    for (size_t i = 0; i < table::kTatEntriesPerPage; ++i)
      tat_.push_back(table::entry_at(bytes, i));
  }
}

void Decoder::add_wct_table_blocks(const std::vector<uint8_t>& wct) {
  // The layout is judged from the second TAT entry's kind. With fewer than two entries it stays
  // plane-group.
  report_.one_plane = tat_.size() > 1 && !tat_[1].empty() && tat_[1].kind == table::kSecondOfPair;
  const uint32_t size = report_.one_plane ? 1 : geometry_.planes;
  for (const Place& place : tat_a_blocks_)
    add_table_block(place, size);
  // The WCT blocks lie on chip 0, that is CE 0 CH 0.
  add_table_block({0, 0, report_.wct_blocks[0]}, size);
  add_table_block({0, 0, report_.wct_blocks[1]}, size);
  const TableEntry ext = table::entry_at(wct, table::kTatAExtWct);
  if (!ext.empty()) {
    add_table_block({0, 0, ext.block}, size);
    add_table_block({0, 0, table::entry_at(wct, table::kTatAExtWct2).block}, size);
  }
}

void Decoder::read_lft_pages() {
  // In the one-plane layout, entries come in pairs and only the first of each pair is read.
  const size_t step = report_.one_plane ? 2 : 1;
  std::vector<std::vector<uint8_t>> pages;
  for (size_t index = 0; index < tat_.size() && !tat_[index].empty(); index += step) {
    const TableEntry& entry = tat_[index];
    const Place place = place_of_select(entry.chip_select, entry.block);
    add_table_block(place, report_.one_plane ? 1 : geometry_.planes);
    if (report_.one_plane)
      add_table_block(place_of_select(tat_[index + 1].chip_select, tat_[index + 1].block), 1);
    table::SpareTag tag{};
    std::vector<uint8_t> bytes;
    const bool read =
        read_spare(row(place), tag) && read_page(row(place), table::kPageBytes, false, bytes);
    // A fully erased page without the LFT tag ends the list without a fault.
    if (read && tag != table::kLftTag &&
        std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xFF; }))
      break;  // an entry placed ahead for a page that was never needed
    if (!read || tag != table::kLftTag) {
      fault("LFT page %zu (chip select 0x%02X, block 0x%X) is not on the flash", pages.size(),
            entry.chip_select, entry.block);
      return;
    }
    pages.push_back(std::move(bytes));
  }
  report_.lft_pages = pages.size();
  for (size_t p = 0; p < pages.size(); ++p) {
    size_t end = 0;
    // Each group is one VB, counted once if any entry holds a block. `end` marks the end of the
    // last used group. Example: with groups of 4 and blocks in groups 0 and 2, `end` is 12. It is
    // overwritten on each page, so the last page's value stays.
    for (size_t start = 0; start + group() <= table::kLftEntries; start += group()) {
      bool any = false;
      for (size_t e = start; e < start + group(); ++e) {
        const uint16_t block = table::be16(pages[p], 2 * e);
        if (block == table::kNoBlock)
          continue;
        any = true;
        ++report_.lft_blocks;
        check_listed(place_of_chip(chip_of_entry(e), block), "LFT page", p, e);
      }
      if (any) {
        ++report_.vbs;
        end = start + group();
      }
    }
    report_.last_page_entries = end;
  }
}

void Decoder::read_lists(const std::vector<uint8_t>& wct) {
  for (size_t i = 0; i < table::kWctListWords; ++i) {
    // List words start at a fixed word offset in the WCT page.
    const size_t at = 2 * (table::kWctListFirstWord + i);
    // Words past the page's length end the list.
    if (at + 2 > wct.size())
      break;
    const uint16_t block = table::be16(wct, at);
    if (block == table::kNoBlock)
      continue;
    ++report_.free_list_blocks;
    check_listed(place_of_chip(chip_of_entry(i), block), "WCT list", 0, i);
  }
  const TableEntry ext = table::entry_at(wct, table::kTatAExtWct);
  if (ext.empty())
    return;
  // The ExtWCT blocks are reported even when their page then fails to read.
  report_.ext_wct_blocks[0] = ext.block;
  report_.ext_wct_blocks[1] = table::entry_at(wct, table::kTatAExtWct2).block;
  const Place place{0, 0, ext.block};
  table::SpareTag tag{};
  std::vector<uint8_t> bytes;
  if (!read_spare(row(place), tag) || tag != table::kExtWctTag ||
      !read_page(row(place), table::kPageBytes, false, bytes)) {
    fault("ExtWCT page (block 0x%X) is not on the flash", ext.block);
    return;
  }
  report_.ext_wct_page = true;
  for (size_t i = 0; i < table::kExtWctEntries; ++i) {
    const uint16_t block = table::be16(bytes, 2 * i);
    if (block == table::kNoBlock)
      continue;
    ++report_.ext_list_blocks;
    check_listed(place_of_chip(chip_of_entry(i), block), "ExtWCT", 0, i);
  }
}

bool Decoder::marked_bad(const Place& place) {
  uint8_t status = 0;
  return report_.read_failure.empty() &&
         answered(vendor_.BlockMarkRead(handle_, mode::kStatusRead, 0, 0, row(place), 1, 0,
                                        mode::kStatusReadC11, 0, &status) == 1,
                  "status read", row(place)) &&
         status != 0;
}

bool Decoder::map_bit(const Place& place, uint8_t& bit) const {
  bit = get_block_bit(map_, place.ce, place.ch, place.block / 8, place.block % 8);
  return bit != kNoBit;
}

void Decoder::check_listed(const Place& place, const char* where, size_t page, size_t entry) {
  char name[96];
  std::snprintf(name, sizeof name, "%s %zu entry %zu (CE %u CH %u block 0x%X)", where, page, entry,
                place.ce, place.ch, place.block);
  for (uint32_t k = 0; k < listed_size(); ++k) {
    const Place block{place.ce, place.ch, place.block + k};
    // A block beyond the chip stops the check of the rest of its group.
    if (block.block >= geometry_.blocks_per_chip) {
      fault("%s: block 0x%X is beyond the chip", name, block.block);
      return;
    }
    // The first name stays, so a later duplicate quotes the earlier place.
    const auto [at, fresh] = listed_.emplace(block, name);
    if (!fresh)
      fault("%s: block 0x%X is listed twice (also %s)", name, block.block, at->second.c_str());
    if (table_blocks_.count(block) != 0)
      fault("%s: block 0x%X holds a table page", name, block.block);
    uint8_t bit = 0;
    // A listed block needs bit 0 in the map. `kNoBit` also counts as a fault.
    if (map_ != nullptr && (!map_bit(block, bit) || bit != 0))
      fault("%s: block 0x%X is not good and free in the block map", name, block.block);
  }
}

void Decoder::check_marks() {
  // Each listed block is read once, since `listed_` holds each place a single time.
  progress_.emplace("table check", "blocks", listed_.size());
  for (const auto& [block, name] : listed_) {
    if (marked_bad(block))
      fault("%s: block 0x%X is marked bad on the flash", name.c_str(), block.block);
    progress_->advance();
  }
}

void Decoder::check_table_blocks_in_map() {
  // Every gathered table block is counted, even without a map to check against.
  report_.table_blocks = table_blocks_.size();
  if (map_ == nullptr)
    return;
  for (const Place& place : table_blocks_) {
    uint8_t bit = 0;
    // Table blocks must be set (1) in the map, the reverse of listed blocks.
    if (!map_bit(place, bit) || bit != 1)
      fault("table block 0x%X of CE %u CH %u is not set in the block map", place.block, place.ce,
            place.ch);
  }
}

void Decoder::check_system_record() {
  if (system_ == nullptr)
    return;
  report_.capacity =
      table::capacity_for(report_.vbs, report_.chips, table::sector_factor(*system_));
  const uint32_t recorded = table::capacity_of(*system_);
  if (recorded != report_.capacity)
    fault("capacity %u in the system record, the LFT pages give %u", recorded, report_.capacity);
  if (system_->lftPages != report_.lft_pages)
    fault("%u LFT pages in the system record, %zu on the flash", system_->lftPages,
          report_.lft_pages);
  if (system_->tatPages != report_.tat_pages)
    fault("%u TAT pages in the system record, %zu on the flash", system_->tatPages,
          report_.tat_pages);
  if (report_.chips != 0 && system_->entriesPerChip != table::kLftEntries / report_.chips)
    fault("%u entries per chip in the system record, expected %zu", system_->entriesPerChip,
          table::kLftEntries / report_.chips);
  // The record gives entries per chip, so it is multiplied by the chip count. The 64-bit product
  // cannot overflow.
  if (uint64_t{system_->lastLftEntries} * report_.chips < report_.last_page_entries)
    fault("the system record gives the last LFT page %u entries per chip, it lists %zu entries",
          system_->lastLftEntries, report_.last_page_entries);
}

TableReport Decoder::run() {
  // A nonzero chip count from the system record wins over CE × CH from the geometry.
  report_.chips = system_ != nullptr && system_->chipCount != 0
                      ? system_->chipCount
                      : static_cast<uint8_t>(geometry_.ce_count * geometry_.ch_count);
  if (geometry_.pages_per_block == 0 || geometry_.ce_count == 0 || geometry_.ch_count == 0 ||
      report_.chips == 0) {
    fault("no flash geometry to read the tables with");
    return report_;
  }
  // Without a map, marks can only come from the flash.
  report_.deep = geometry_.deep || map_ == nullptr;
  std::vector<uint8_t> wct;
  if (!find_wct(wct)) {
    if (report_.read_failure.empty())
      fault("no WCT page on chip 0");
    return report_;
  }
  report_.found = true;
  const TableEntry erase = table::entry_at(wct, table::kTatAEraseCount);
  // The erase count spreads over three fields: chip select in the top byte, kind in the next, and
  // block in the low 16 bits.
  report_.erase_count =
      uint32_t{erase.chip_select} << 24 | uint32_t{erase.kind} << 16 | erase.block;
  read_tat_pages(wct);
  add_wct_table_blocks(wct);
  read_lft_pages();
  read_lists(wct);
  if (report_.deep)
    check_marks();
  check_table_blocks_in_map();
  check_system_record();
  return report_;
}

}  // namespace

TableReport DecodeSystemTables(commands::CVCommCMDControl& vendor, platform::scsi::Handle handle,
                               const TableGeometry& geometry, const UFDBlockMap* map,
                               const UFDSystemInfo* system) {
  return Decoder(vendor, handle, geometry, map, system).run();
}

}  // namespace osprey::nand
