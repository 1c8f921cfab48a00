#include "sim/storage/nand_array.h"

#include <algorithm>
#include <string_view>

#include "sim/storage/storage_commands.h"

namespace sim::storage {
namespace {

constexpr uint32_t kPageMask = 0x00FFFFFF;
constexpr uint8_t kErased = 0xFF;

// Spare tags of the controller's own firmware and card information blocks.
constexpr std::string_view kSystemTags[] = {"ISP", "CIS"};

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
  const uint32_t page_index = row & kPageMask;
  return NandRow{static_cast<uint8_t>((row >> 28) & 0x0F), static_cast<uint8_t>((row >> 24) & 0x0F),
                 page_index / geometry_.pages_per_block, page_index % geometry_.pages_per_block};
}

uint32_t NandArray::encode(const NandRow& row) const {
  return ((row.block * geometry_.pages_per_block + row.page) & kPageMask) |
         (uint32_t{row.ce} << 28) | (uint32_t{row.ch} << 24);
}

bool NandArray::valid(const NandRow& row) const {
  return row.ce < geometry_.ce_count && row.ch < geometry_.ch_count &&
         row.block < geometry_.blocks_per_chip;
}

uint32_t NandArray::block_row(uint32_t row) const {
  NandRow r = decode(row);
  r.page = 0;
  return encode(r);
}

NandArray::FlashId NandArray::flash_id(uint32_t chip_select) const {
  const auto found = flash_ids_.find(chip_select);
  return found == flash_ids_.end() ? default_flash_id() : found->second;
}

NandResult NandArray::check_writable(uint32_t row) const {
  if (!valid(decode(row))) {
    return NandResult::kOutOfRange;
  }
  return is_bad(row) ? NandResult::kBadBlock : NandResult::kOk;
}

NandResult NandArray::erase(uint32_t row) {
  if (const NandResult r = check_writable(row); r != NandResult::kOk) {
    return r;
  }
  const uint32_t first = block_row(row);
  pages_.erase(pages_.lower_bound(first), pages_.lower_bound(first + geometry_.pages_per_block));
  return NandResult::kOk;
}

NandResult NandArray::program(uint32_t row, std::span<const uint8_t> data,
                              std::span<const uint8_t> spare) {
  const uint32_t page_bytes = geometry_.page_bytes();
  const uint32_t page_count = static_cast<uint32_t>((data.size() + page_bytes - 1) / page_bytes);
  for (uint32_t i = 0; i < page_count; ++i) {
    if (const NandResult r = check_writable(row + i); r != NandResult::kOk) {
      return r;
    }
  }
  for (uint32_t i = 0; i < page_count; ++i) {
    Page& page = pages_[row + i];
    page.data.resize(page_bytes, kErased);
    page.spare.resize(geometry_.spare_bytes, kErased);
    const auto chunk = data.subspan(
        size_t{i} * page_bytes, std::min<size_t>(page_bytes, data.size() - size_t{i} * page_bytes));
    for (size_t b = 0; b < chunk.size(); ++b) {
      page.data[b] &= chunk[b];
    }
    for (size_t b = 0; b < std::min(spare.size(), page.spare.size()); ++b) {
      page.spare[b] &= spare[b];
    }
  }
  return NandResult::kOk;
}

NandResult NandArray::read(uint32_t row, std::span<uint8_t> out) const {
  const uint32_t page_bytes = geometry_.page_bytes();
  for (size_t done = 0, i = 0; done < out.size(); ++i) {
    const uint32_t r = row + static_cast<uint32_t>(i);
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
    done += n;
  }
  return NandResult::kOk;
}

NandResult NandArray::read_spare(uint32_t row, std::span<uint8_t> out) const {
  if (!valid(decode(row)) || out.size() > geometry_.spare_bytes) {
    return NandResult::kOutOfRange;
  }
  const auto page = pages_.find(row);
  if (page == pages_.end()) {
    std::fill(out.begin(), out.end(), kErased);
  } else {
    std::copy_n(page->second.spare.begin(), out.size(), out.begin());
  }
  return NandResult::kOk;
}

NandResult NandArray::write_spare(uint32_t row, std::span<const uint8_t> in) {
  if (in.size() > geometry_.spare_bytes) {
    return NandResult::kOutOfRange;
  }
  if (const NandResult r = check_writable(row); r != NandResult::kOk) {
    return r;
  }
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
  bad_.insert(block_row(row));
  return NandResult::kOk;
}

bool NandArray::is_bad(uint32_t row) const {
  return bad_.contains(block_row(row));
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
  const std::string_view tag(reinterpret_cast<const char*>(page->second.spare.data()),
                             std::min<size_t>(3, page->second.spare.size()));
  return std::find(std::begin(kSystemTags), std::end(kSystemTags), tag) != std::end(kSystemTags);
}

bool NandArray::is_system(uint32_t row) const {
  const uint32_t first = block_row(row);
  return system_.contains(first) || tagged_system(first);
}

NandResult NandArray::block_status(uint32_t row, std::span<uint8_t> out) const {
  NandRow r = decode(row);
  if (r.ce >= geometry_.ce_count || r.ch >= geometry_.ch_count) {
    return NandResult::kOutOfRange;
  }
  const bool first_page = r.page == 0;
  for (size_t i = 0; i < out.size(); ++i) {
    NandRow b = r;
    b.block = r.block + static_cast<uint32_t>(i);
    b.page = 0;
    if (!valid(b) || is_bad(encode(b))) {
      out[i] = kBlockBad;
    } else if (first_page && is_system(encode(b))) {
      out[i] = kBlockSystem;
    } else {
      out[i] = kBlockGood;
    }
  }
  return NandResult::kOk;
}

NandResult NandArray::erase_system_blocks(uint32_t row, uint32_t count) {
  const NandRow r = decode(row);
  for (uint32_t i = 0; i < count; ++i) {
    NandRow b = r;
    b.block = r.block + i;
    b.page = 0;
    if (valid(b) && !is_bad(encode(b)) && is_system(encode(b))) {
      erase(encode(b));
      system_.erase(encode(b));
    }
  }
  return NandResult::kOk;
}

uint8_t NandArray::error_count(uint32_t row) const {
  if (is_bad(row)) {
    return kEccBadBlock;
  }
  const auto found = errors_.find(block_row(row));
  return found == errors_.end() ? 0 : found->second;
}

void NandArray::set_error_count(uint32_t row, uint8_t count) {
  if (count == 0) {
    errors_.erase(block_row(row));
  } else {
    errors_[block_row(row)] = count;
  }
}

void NandArray::set_page(uint32_t row, Page page) {
  page.data.resize(geometry_.page_bytes(), kErased);
  page.spare.resize(geometry_.spare_bytes, kErased);
  pages_[row] = std::move(page);
}

}  // namespace sim::storage
