/*
 * Models the NAND behind the controller: pages exist only once programmed or set, so a missing
 * page reads as erased 0xFF, and every per-block fact (marks, counts, errors, system listing) is
 * keyed by the row of the block's page 0. Rows are decoded into CE, CH, block and page and encoded
 * back, with block_row folding any page onto page 0. Erase and program add to the modelled busy
 * time and the wear counts themselves, while the const reads leave timing to their caller. Reads
 * layer bit errors and mark bytes over the stored bytes, and block_status folds overrides, marks,
 * system tags and scrambler mismatch into one byte per block.
 */
#include "sim/storage/nand_array.h"

#include <algorithm>
#include <string_view>

#include "sim/storage/storage_commands.h"

namespace sim::storage {
namespace {

// The low 24 bits of a row hold block x pages per block + page; the top byte holds CE and CH.
constexpr uint32_t kPageMask = 0x00FFFFFF;
constexpr uint8_t kErased = 0xFF;
// Bit errors are spread per 1024-byte segment, so a count applies to each segment of a page.
constexpr size_t kErrorSegmentBytes = 1024;
constexpr size_t kMarkByte = 4;  // spare bytes 4 and 5 hold a bad block mark

// Spare tags of the controller's own firmware and card information blocks
// (at the start), and of the production tables (bytes 3..5 of six).
constexpr std::string_view kSystemTags[] = {"ISP", "CIS"};
constexpr std::string_view kTableTagEnd = "SYS";

// Works like a program pulse: a 1 in data leaves the cell as it is and a 0 clears it, so
// programming 0x0F over 0xF0 leaves 0x00.
void clear_bits(uint8_t* cells, const uint8_t* data, size_t bytes) {
  for (size_t b = 0; b < bytes; ++b)
    cells[b] &= data[b];
}

}  // namespace

NandArray::NandArray(NandGeometry geometry) : geometry_(geometry) {}

NandArray::FlashId NandArray::default_flash_id() {
  // An MLC two-plane part of maker 0xEC, one die.
  FlashId id{};
  constexpr uint8_t kBytes[] = {0xEC, 0xD7, 0x14, 0x76, 0x54};
  std::copy(std::begin(kBytes), std::end(kBytes), id.begin());
  return id;
}

NandRow NandArray::decode(uint32_t row) const {
  // With 64 pages per block, row 0x12000085 decodes as CE 1 and CH 2 with page index 0x85 = 133,
  // which is block 2, page 5.
  const uint32_t page_index = row & kPageMask;
  return NandRow{static_cast<uint8_t>((row >> 28) & 0x0F), static_cast<uint8_t>((row >> 24) & 0x0F),
                 page_index / geometry_.pages_per_block, page_index % geometry_.pages_per_block};
}

uint32_t NandArray::encode(const NandRow& row) const {
  // The page index is masked to 24 bits, so it cannot spill into the CE and CH bits.
  return ((row.block * geometry_.pages_per_block + row.page) & kPageMask) |
         (uint32_t{row.ce} << 28) | (uint32_t{row.ch} << 24);
}

bool NandArray::valid(const NandRow& row) const {
  // The page is not checked here, because decode always yields a page below pages_per_block.
  return row.ce < geometry_.ce_count && row.ch < geometry_.ch_count &&
         row.block < geometry_.blocks_per_chip;
}

uint32_t NandArray::block_row(uint32_t row) const {
  NandRow r = decode(row);
  r.page = 0;
  return encode(r);
}

uint32_t NandArray::last_page_row(uint32_t row) const {
  // With 64 pages, block 2 starts at row 128 and ends at row 191.
  return block_row(row) + geometry_.pages_per_block - 1u;
}

uint8_t NandArray::chip_key(uint8_t c11, uint32_t address) {
  // A top byte of 0 is also the address form of CE 0 CH 0, so byte 11 decides then. Otherwise the
  // nibbles are packed: 0x12000000 gives key 0x12.
  if ((address >> 24) == 0) {
    return c11;
  }
  return static_cast<uint8_t>((address >> 28) << 4 | ((address >> 24) & 0x0F));
}

NandArray::FlashId NandArray::flash_id(uint8_t chip) const {
  if ((chip >> 4) >= geometry_.ce_count || (chip & 0x0F) >= geometry_.ch_count) {
    FlashId none;
    none.fill(0xFF);  // no chip answers on that select
    return none;
  }
  // Falls back to chip key 0's ID, then to the default.
  auto found = flash_ids_.find(chip);
  if (found == flash_ids_.end()) {
    found = flash_ids_.find(0);
  }
  return found == flash_ids_.end() ? default_flash_id() : found->second;
}

NandResult NandArray::check_operable(uint32_t row) const {
  if (!valid(decode(row)) || is_absent(row)) {
    return NandResult::kOutOfRange;
  }
  // Only a factory mark makes the block fail; a run-time mark does not stop the operation.
  return factory_mark(row) != kMarkNone ? NandResult::kFailed : NandResult::kOk;
}

NandResult NandArray::erase(uint32_t row) {
  if (!valid(decode(row)) || is_absent(row)) {
    return NandResult::kOutOfRange;
  }
  const uint32_t first = block_row(row);
  // The erase counts as wear and costs time even when a factory mark then fails it.
  ++counts_[first].erases;
  busy_us_ += timing_.erase_us;
  if (factory_mark(row) != kMarkNone) {
    return NandResult::kFailed;
  }
  // Dropping the block's pages makes them read back erased, and the run-time mark goes with them;
  // a factory mark stays in factory_.
  pages_.erase(pages_.lower_bound(first), pages_.lower_bound(first + geometry_.pages_per_block));
  bad_.erase(first);
  return NandResult::kOk;
}

NandResult NandArray::program(uint32_t row, std::span<const uint8_t> data,
                              std::span<const uint8_t> spare, bool scrambled) {
  const uint32_t page_bytes = geometry_.page_bytes();
  // Rounds up: 5000 bytes on 4096-byte pages span two pages, the second only partly filled.
  const uint32_t page_count = static_cast<uint32_t>((data.size() + page_bytes - 1) / page_bytes);
  // Every page is checked for range and absence before any is touched, so such a call writes
  // nothing. Factory-bad pages pass this check and stop the second loop instead.
  for (uint32_t i = 0; i < page_count; ++i) {
    if (const NandResult r = check_operable(row + i); r == NandResult::kOutOfRange) {
      return r;
    }
  }
  for (uint32_t i = 0; i < page_count; ++i) {
    const uint32_t at = row + i;
    ++counts_[block_row(at)].programs;
    busy_us_ += timing_.program_us;
    // Pages already programmed earlier in this call keep their data.
    if (factory_mark(at) != kMarkNone) {
      return NandResult::kFailed;
    }
    Page& page = pages_[at];
    // A new page starts fully erased, so clear_bits acts on 0xFF.
    page.data.resize(page_bytes, kErased);
    page.spare.resize(geometry_.spare_bytes, kErased);
    // The latest program sets the scrambler flag that block_status compares against.
    page.scrambled = scrambled;
    const auto chunk = data.subspan(
        size_t{i} * page_bytes, std::min<size_t>(page_bytes, data.size() - size_t{i} * page_bytes));
    // Programming only clears bits. Through plain pointers, so the loop runs
    // a vector at a time rather than reloading the page's storage each byte.
    clear_bits(page.data.data(), chunk.data(), chunk.size());
    // The same spare bytes are applied to every page of the run.
    clear_bits(page.spare.data(), spare.data(), std::min(spare.size(), page.spare.size()));
  }
  return NandResult::kOk;
}

NandResult NandArray::read(uint32_t row, std::span<uint8_t> out) const {
  const uint32_t page_bytes = geometry_.page_bytes();
  // The read runs over consecutive rows, one page per step; the last step can be partial.
  for (size_t done = 0, i = 0; done < out.size(); ++i) {
    const uint32_t r = row + static_cast<uint32_t>(i);
    // Only the range is checked, so absent or marked blocks read their stored or erased bytes.
    if (!valid(decode(r))) {
      return NandResult::kOutOfRange;
    }
    const size_t n = std::min<size_t>(page_bytes, out.size() - done);
    const auto page = pages_.find(r);
    if (page == pages_.end()) {
      std::fill_n(out.begin() + done, n, kErased);
    } else {
      std::copy_n(page->second.data.begin(), n, out.begin() + done);
    }
    // Errors are applied to the copy, so the stored page keeps its bytes and each read shows the
    // same flips.
    flip_bits(r, out.subspan(done, n));
    done += n;
  }
  return NandResult::kOk;
}

NandResult NandArray::read_spare(uint32_t row, std::span<uint8_t> out) const {
  // out may be shorter than the spare area; a longer one is refused.
  if (!valid(decode(row)) || out.size() > geometry_.spare_bytes) {
    return NandResult::kOutOfRange;
  }
  const auto page = pages_.find(row);
  if (page == pages_.end()) {
    std::fill(out.begin(), out.end(), kErased);
  } else {
    std::copy_n(page->second.spare.begin(), out.size(), out.begin());
  }
  // The mark bytes read 0x00 whatever was programmed there.
  if (marked_at(row)) {
    for (size_t b = kMarkByte; b < std::min<size_t>(kMarkByte + 2, out.size()); ++b) {
      out[b] = 0x00;
    }
  }
  return NandResult::kOk;
}

NandResult NandArray::write_spare(uint32_t row, std::span<const uint8_t> in) {
  if (in.size() > geometry_.spare_bytes) {
    return NandResult::kOutOfRange;
  }
  if (const NandResult r = check_operable(row); r != NandResult::kOk) {
    return r;
  }
  // ANDs into the spare area like program does, creating an erased page first when none is stored.
  Page& page = pages_[row];
  page.data.resize(geometry_.page_bytes(), kErased);
  page.spare.resize(geometry_.spare_bytes, kErased);
  for (size_t b = 0; b < in.size(); ++b) {
    page.spare[b] &= in[b];
  }
  return NandResult::kOk;
}

NandResult NandArray::mark_bad(uint32_t row) {
  if (!valid(decode(row))) {
    return NandResult::kOutOfRange;
  }
  // The run-time mark covers the whole block and lasts until the next successful erase.
  bad_.insert(block_row(row));
  return NandResult::kOk;
}

NandResult NandArray::set_factory_mark(uint32_t row, BadMark mark) {
  if (!valid(decode(row))) {
    return NandResult::kOutOfRange;
  }
  // kMarkNone removes the entry, so factory_mark reports none through its absence.
  if (mark == kMarkNone) {
    factory_.erase(block_row(row));
  } else {
    factory_[block_row(row)] = mark;
  }
  return NandResult::kOk;
}

BadMark NandArray::factory_mark(uint32_t row) const {
  const auto found = factory_.find(block_row(row));
  return found == factory_.end() ? kMarkNone : found->second;
}

bool NandArray::is_absent(uint32_t row) const {
  const uint32_t block = decode(row).block;
  // Ranges are inclusive and match the block number alone, so they apply on every chip.
  return std::any_of(absent_.begin(), absent_.end(), [block](const BlockRange& range) {
    return block >= range.first && block <= range.second;
  });
}

bool NandArray::is_bad(uint32_t row) const {
  return bad_.contains(block_row(row)) || factory_mark(row) != kMarkNone || is_absent(row);
}

bool NandArray::marked_at(uint32_t row) const {
  // A run-time mark shows on both the first and the last page. A factory mark shows only where its
  // bits say, so kMarkBoth shows on both.
  if (bad_.contains(block_row(row))) {
    return row == block_row(row) || row == last_page_row(row);
  }
  const BadMark mark = factory_mark(row);
  return ((mark & kMarkFirstPage) && row == block_row(row)) ||
         ((mark & kMarkLastPage) && row == last_page_row(row));
}

void NandArray::set_system(uint32_t row, bool system) {
  if (system) {
    system_.insert(block_row(row));
  } else {
    system_.erase(block_row(row));
  }
}

bool NandArray::tagged_system(uint32_t first) const {
  const auto page = pages_.find(first);
  if (page == pages_.end()) {
    return false;
  }
  const std::vector<uint8_t>& spare = page->second.spare;
  // Page 0 is system when its first three spare bytes equal a system tag or bytes 3..5 equal the
  // table tag. A spare area shorter than 3 bytes gives a shorter view that matches no tag.
  const std::string_view start(reinterpret_cast<const char*>(spare.data()),
                               std::min<size_t>(3, spare.size()));
  if (std::find(std::begin(kSystemTags), std::end(kSystemTags), start) != std::end(kSystemTags)) {
    return true;
  }
  return spare.size() >= 6 &&
         std::string_view(reinterpret_cast<const char*>(spare.data()) + 3, 3) == kTableTagEnd;
}

bool NandArray::is_system(uint32_t row) const {
  const uint32_t first = block_row(row);
  return system_.contains(first) || tagged_system(first);
}

NandResult NandArray::block_status(uint32_t row, std::span<uint8_t> out, bool scrambler_on) const {
  const NandRow r = decode(row);
  // Only the chip bounds fail the call; blocks past the chip's end report bad in their own byte.
  if (r.ce >= geometry_.ce_count || r.ch >= geometry_.ch_count) {
    return NandResult::kOutOfRange;
  }
  const bool first_page = r.page == 0;
  // Each output byte covers the next block, so four bytes from block 10 report blocks 10 to 13.
  for (size_t i = 0; i < out.size(); ++i) {
    const NandRow block{r.ce, r.ch, r.block + static_cast<uint32_t>(i), 0};
    if (!valid(block)) {
      out[i] = kBlockBad;
      continue;
    }
    const uint32_t first = encode(block);
    const uint32_t page = first_page ? first : last_page_row(first);
    const auto written = pages_.find(page);
    // Order of precedence: the override, then absent or marked, then system (page 0 report only),
    // then scrambler mismatch, then good.
    if (const auto over = status_overrides_.find({first, !first_page, scrambler_on});
        over != status_overrides_.end()) {
      out[i] = over->second;
    } else if (is_absent(first) || marked_at(page)) {
      out[i] = kBlockBad;
    } else if (first_page && is_system(first)) {
      out[i] = kBlockSystem;
    } else if (written != pages_.end() && written->second.scrambled != scrambler_on) {
      out[i] = kBlockBad;
    } else {
      out[i] = kBlockGood;
    }
  }
  return NandResult::kOk;
}

NandResult NandArray::erase_system_blocks(uint32_t row, uint32_t count) {
  const NandRow r = decode(row);
  for (uint32_t i = 0; i < count; ++i) {
    const NandRow b{r.ce, r.ch, r.block + i, 0};
    // Skips bad blocks. For the others, erase drops the pages, which removes any spare tag, and
    // system_.erase removes any listing, so the block stops being system.
    if (valid(b) && !is_bad(encode(b)) && is_system(encode(b))) {
      erase(encode(b));
      system_.erase(encode(b));
    }
  }
  return NandResult::kOk;
}

void NandArray::flip_bits(uint32_t row, std::span<uint8_t> page) const {
  uint16_t count = 0;
  // A page's own count takes precedence over its block's count.
  if (const auto on_page = page_errors_.find(row); on_page != page_errors_.end()) {
    count = on_page->second;
  } else if (const auto on_block = errors_.find(block_row(row)); on_block != errors_.end()) {
    count = on_block->second;
  }
  // The same bits every time, so a host sees a steady error count: bit k % 8
  // of byte k first, then one more bit of every byte per round.
  for (size_t segment = 0; segment < page.size(); segment += kErrorSegmentBytes) {
    const size_t bytes = std::min(kErrorSegmentBytes, page.size() - segment);
    // Count 3 on a 1024-byte segment flips bit 0 of byte 0, bit 1 of byte 1 and bit 2 of byte 2.
    // Count 1025 comes back to byte 0 with bit 1. A count is capped at every bit of the segment.
    for (size_t k = 0; k < std::min<size_t>(count, bytes * 8); ++k) {
      const size_t byte = k % bytes;
      page[segment + byte] ^= static_cast<uint8_t>(1u << ((byte + k / bytes) % 8));
    }
  }
}

uint8_t NandArray::error_count(uint32_t row) const {
  // Bad blocks report kEccBadBlock instead of a count, and per-page counts are not included.
  if (is_bad(row)) {
    return kEccBadBlock;
  }
  const auto found = errors_.find(block_row(row));
  return found == errors_.end() ? 0 : found->second;
}

void NandArray::set_error_count(uint32_t row, uint8_t count) {
  // Zero deletes the entry, so the persisted map holds only nonzero counts.
  if (count == 0) {
    errors_.erase(block_row(row));
  } else {
    errors_[block_row(row)] = count;
  }
}

void NandArray::set_page_errors(uint32_t row, uint16_t count) {
  if (count == 0) {
    page_errors_.erase(row);
  } else {
    page_errors_[row] = count;
  }
}

void NandArray::set_status_override(const StatusReport& report, uint8_t status) {
  // Normalizes the key to page 0, so any page of the block finds the same override.
  StatusReport key = report;
  key.block_row = block_row(report.block_row);
  status_overrides_[key] = status;
}

BlockCounts NandArray::counts(uint32_t row) const {
  const auto found = counts_.find(block_row(row));
  return found == counts_.end() ? BlockCounts{} : found->second;
}

void NandArray::set_page(uint32_t row, Page page) {
  // Resizes data and spare to full size: short ones are padded with 0xFF and long ones are cut.
  page.data.resize(geometry_.page_bytes(), kErased);
  page.spare.resize(geometry_.spare_bytes, kErased);
  pages_[row] = std::move(page);
}

}  // namespace sim::storage
