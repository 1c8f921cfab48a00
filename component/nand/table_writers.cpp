// The flash side of a table build: erasing plane groups, writing table pages
// with a read-back compare, marking failed blocks, the ECC setting register.

#include <algorithm>

#include "component/commands/method_modes.h"
#include "component/commands/register_methods.h"
#include "component/nand/flash_access.h"
#include "component/nand/flash_parts.h"
#include "component/nand/system_table_texts.h"
#include "component/nand/table_build.h"
#include "platform/trace/trace.h"
#include "platform/ui/message_box.h"

namespace osprey::nand {
namespace {

namespace mode = commands::mode;
using table::SpareTag;

// Each attempt writes, reads back and compares; the block group is erased after every failed
// attempt.
constexpr int kWriteAttempts = 3;
// The ECC register is read up to ten times before ReadEccSetting gives up.
constexpr int kEccReadTries = 10;
constexpr uint8_t kEccTableBits = 0x02;

}  // namespace

// The block's first page row (block × pages per block), combined by OR with the chip's row bits.
// For example, block 10 with 256 pages gives 2560 | bits. Both parts survive only while they don't
// share bits.
uint32_t TableBuild::row_of(uint8_t chip, uint16_t block) const {
  return uint32_t{block} * device_.pages_per_block | cursors_.row_bits(chip);
}

bool TableBuild::erase_row(uint32_t row) {
  return erase_block(device_.vendor, device_.handle, row);
}

// Erase results are ignored. Unless block_only, the plane partners are erased too: +2 blocks for
// four planes, +1 unless the part has an even partner, and +3 for four planes except type 0x5034.
void TableBuild::erase_group(uint32_t row, bool block_only) {
  erase_row(row);
  if (block_only)
    return;
  const uint32_t block = device_.pages_per_block;
  const bool four = info_.planeNumber == 4;
  if (four)
    erase_row(row + 2 * block);
  if (!even_partner(type()))
    erase_row(row + block);
  if (four && type() != 0x5034)
    erase_row(row + 3 * block);
}

// Must succeed before any write_page, which sets ecc_table_value_ and then restores ecc_value_.
// The table value clears bit 0 and sets kEccTableBits; for example, 0x35 becomes 0x36.
bool TableBuild::ReadEccSetting() {
  for (int attempt = 0; attempt < kEccReadTries; ++attempt) {
    uint8_t value = 0;
    if (device_.vendor.RegisterRead(device_.handle, mode::kRegisterRead, 0, 0,
                                    mode::kEccSettingRegister, 1, &value) == 1) {
      ecc_value_ = value;
      ecc_table_value_ = static_cast<uint8_t>((value & 0xFE) | kEccTableBits);
      return true;
    }
    platform::trace::debug(texts::kRetryEcc);
  }
  platform::trace::debug(texts::kEccUnreadable);
  return false;
}

bool TableBuild::set_ecc(uint8_t value) {
  return commands::ReadWriteXdata(device_.vendor, device_.handle, 0, mode::kEccSettingRegister, 1,
                                  &value) == 1;
}

// Each kCompareChunk-sized piece is judged on its own against bitErrorLimit. With a limit of 2,
// two pieces with 2 differing bits each pass, but one piece with 3 fails. `read` must be at least
// as long as `written`.
bool TableBuild::compare(std::span<const uint8_t> written, std::span<const uint8_t> read) const {
  for (size_t at = 0; at < written.size(); at += table::kCompareChunk) {
    const size_t length = std::min(table::kCompareChunk, written.size() - at);
    if (differing_bits(written.subspan(at, length), read.subspan(at, length)) > info_.bitErrorLimit)
      return false;
  }
  return true;
}

bool TableBuild::write_and_compare(Page page, uint32_t row, bool block_only,
                                   std::span<const uint8_t> bytes) {
  // Indexed by the Page value, so the order here has to follow the enum's order.
  static constexpr SpareTag kTags[] = {table::kLftTag, table::kTatTag, table::kWctTag,
                                       table::kExtWctTag};
  const SpareTag& tag = kTags[static_cast<int>(page)];
  const bool word = page == Page::kWct && (info_.flags & table::kFlagWordAccessWct) != 0;
  const auto length = static_cast<uint32_t>(bytes.size());
  // Whole sectors only: any remainder of the length is not counted, and the count is cut to 8
  // bits.
  const auto sectors = static_cast<uint8_t>(length / table::kSectorBytes);
  const uint8_t access = system_.accessParameter & 0x0F;
  std::vector<uint8_t> read(bytes.size());
  for (int attempt = 0; attempt < kWriteAttempts; ++attempt) {
    const int written =
        word ? device_.vendor.WordAccessWrite(device_.handle, mode::kWordWrite, sectors, access,
                                              spare_low(tag), spare_high(tag), 0, 0, row, length,
                                              bytes.data(), device_.pages_per_block)
             : device_.vendor.BlockAccessWrite(device_.handle, mode::kPageWrite, sectors, access,
                                               spare_low(tag), spare_high(tag), 0, 0, row, length,
                                               bytes.data());
    // No read is attempted when the write did not return 1; a zero result then fails the compare
    // step.
    const int back =
        written != 1 ? 0
        : word ? device_.vendor.WordAccessRead(device_.handle, mode::kWordRead, sectors, access, 0,
                                               0, row, length, read.data(), device_.pages_per_block)
               : device_.vendor.BlockAccessRead(device_.handle, mode::kPageRead, sectors, access, 0,
                                                0, row, length, read.data());
    if (back == 1 && compare(bytes, read))
      return true;
    // A page programmed twice without an erase would not read back clean.
    erase_group(row, block_only);
  }
  return false;
}

// The order is fixed: erase first, then set the table ECC value, then write. The original value is
// restored even when setting or writing failed, so later flash access is not left with the table
// setting. Progress advances only when both the write and the restore succeed.
bool TableBuild::write_page(Page page, uint32_t row, bool block_only,
                            std::span<const uint8_t> bytes) {
  erase_group(row, block_only);
  const bool table_value_set = set_ecc(ecc_table_value_);
  const bool written = table_value_set && write_and_compare(page, row, block_only, bytes);
  const bool restored = set_ecc(ecc_value_);
  if (!restored)
    platform::trace::debug(texts::kEccRestoreFail);
  if (written && restored && progress_)
    progress_->advance();
  return written && restored;
}

// Returns 0 so callers can return its result directly as their own failure.
int TableBuild::give_up(Page page, uint32_t row) {
  static constexpr const char* kMessages[] = {texts::kLftError, texts::kTatError, texts::kWctError,
                                              texts::kExtWctError};
  platform::ui::message_box(kMessages[static_cast<int>(page)]);
  if (info_.flags & table::kFlagMarkBad)
    mark_block_bad(device_.vendor, device_.handle, row, info_);
  // The page is not on the flash, whatever the mark's result.
  return 0;
}

// `entry` refers into tat_, so each retry rewrites the TAT entry itself and the TAT pages built
// later name the block that holds the page. One-plane builds don't retry. The before and after
// dumps share the lftPages number.
int TableBuild::WriteLFT_INFO(size_t tat_index, bool one_plane) {
  platform::trace::debugf(one_plane ? texts::kWriteLft1P : texts::kWriteLft,
                          static_cast<int>(tat_index));
  const int number = static_cast<int>(system_.lftPages);
  dumps_.block_list(number, false, lft_);
  const std::vector<uint8_t> page = lft_page();
  for (;;) {
    table::TableEntry& entry = tat_[tat_index];
    const uint8_t chip = chip_of_select(entry.chip_select);
    const uint32_t row = row_of(chip, entry.block);
    if (write_page(Page::kLft, row, one_plane, page))
      break;
    // Marks the failed block taken so that FindTableGroup, below, cannot choose it again.
    cursors_.take(chip, entry.block);
    give_up(Page::kLft, row);
    if (one_plane)
      return 0;
    const uint8_t next = ChooseTableChip();
    const TableGroup group =
        next == table::kNoChip ? TableGroup{} : FindTableGroup(next, table_group_size());
    if (group.chip == table::kNoChip)
      return 0;
    entry = {cursors_.chip_select(group.chip), table::kFirstOfPair, group.first};
  }
  dumps_.block_list(number, true, lft_);
  return 1;
}

int TableBuild::WriteTAT_INFO(size_t page, bool one_plane) {
  platform::trace::debugf(one_plane ? texts::kWriteTat1P : texts::kWriteTat,
                          static_cast<int>(page));
  const std::vector<uint8_t> bytes = tat_page(page);
  dumps_.tat(static_cast<int>(page), false, bytes);
  // Page p is written to entry 2p of tat_a_, so page 3 goes to entry 6.
  const table::TableEntry& entry = tat_a_[2 * page];
  const uint32_t row = row_of(chip_of_select(entry.chip_select), entry.block);
  if (!write_page(Page::kTat, row, one_plane, bytes))
    return give_up(Page::kTat, row);
  dumps_.tat(static_cast<int>(page), true, bytes);
  return 1;
}

int TableBuild::WriteExtWCT_INFO(bool one_plane) {
  platform::trace::debugf(one_plane ? texts::kWriteExt1P : texts::kWriteExt, index_);
  dumps_.block_list(TableDumps::kExtWctNumber, false, ext_wct_);
  // Computed from the block alone, without any chip's row bits, unlike row_of.
  const uint32_t row = uint32_t{ext_wct_blocks_[0]} * device_.pages_per_block;
  if (!write_page(Page::kExtWct, row, one_plane, ext_wct_page()))
    return give_up(Page::kExtWct, row);
  dumps_.block_list(TableDumps::kExtWctNumber, true, ext_wct_);
  return 1;
}

int TableBuild::WriteWCT_INFO(bool one_plane) {
  const uint32_t row = uint32_t{wct_blocks_[0]} * device_.pages_per_block;
  platform::trace::debugf(one_plane ? texts::kWriteWct1P : texts::kWriteWct, index_, row);
  const std::vector<uint8_t> page = wct_page();
  dumps_.tat_a(false, page, wct_step7_number_);
  dumps_.wct_list(false, wct_list_);
  if (!write_page(Page::kWct, row, one_plane, page))
    return give_up(Page::kWct, row);
  dumps_.tat_a(true, page, wct_step7_number_);
  dumps_.wct_list(true, wct_list_);
  return 1;
}

// lft_ holds two entries per chip for one plane and one otherwise; kNoBlock entries are skipped.
// Unlike erase_group, the +3 block is skipped for even-partner parts rather than for type 0x5034.
// Erase results are ignored.
void TableBuild::EraseFirstLFTBlocks(bool one_plane) {
  // Erased with the plane blocks the flash type has, whatever the builder.
  const bool four = planes_of(type()) == 4;
  const uint32_t block = device_.pages_per_block;
  const size_t per_chip = one_plane ? 2 : 1;
  for (uint8_t chip = 0; chip < chips(); ++chip) {
    for (size_t k = 0; k < per_chip; ++k) {
      const uint16_t entry = lft_[chip * per_chip + k];
      if (entry == table::kNoBlock)
        continue;
      const uint32_t row = row_of(chip, entry);
      erase_row(row);
      if (one_plane)
        continue;
      if (four)
        erase_row(row + 2 * block);
      if (!even_partner(type()))
        erase_row(row + block);
      if (four && !even_partner(type()))
        erase_row(row + 3 * block);
    }
  }
}

// Follows CollectVBBlocks1P's layout: with 2 chips the group is 4, so entry 6 belongs to chip 6 %
// 4 / 2 = 1. The first failed erase stops the clearing.
int TableBuild::ClearFreeBlock_OnePlane() {
  platform::trace::debugf(texts::kClearOnePlane, index_);
  const size_t group = 2u * chips();
  const size_t count = std::min(wct_list_.size(), lists() * group);
  for (size_t i = 0; i < count; ++i) {
    if (wct_list_[i] == table::kNoBlock)
      continue;
    if (!erase_row(row_of(static_cast<uint8_t>(i % group / 2), wct_list_[i]))) {
      platform::trace::debug(texts::kClearOnePlaneFail);
      return 0;
    }
  }
  return 1;
}

// Entry i belongs to chip i % n. The first logBlockGroups × n entries are the log blocks, which
// only chooses the trace text; for example, with 2 chips and 3 groups that is entries 0 to 5.
int TableBuild::ClearLogAndFreeBlocks() {
  const size_t n = chips();
  const size_t log_entries = size_t{info_.logBlockGroups} * n;
  const size_t count = std::min(wct_list_.size(), lists() * n);
  for (size_t i = 0; i < count; ++i) {
    if (wct_list_[i] == table::kNoBlock)
      continue;
    const uint32_t row = row_of(static_cast<uint8_t>(i % n), wct_list_[i]);
    bool erased = erase_row(row);
    const uint32_t block = device_.pages_per_block;
    // Stops at the first plane block that fails to erase.
    for (uint32_t plane = 1; plane < planes() && erased; ++plane)
      erased = erase_row(row + plane * block);
    if (!erased) {
      platform::trace::debug(i < log_entries ? texts::kClearLogFail : texts::kClearFreeFail);
      return 0;
    }
  }
  return 1;
}

}  // namespace osprey::nand
