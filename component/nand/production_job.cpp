/*
 * Implements the helpers the production steps share. They check that a job's pointers and geometry
 * can be worked on, derive chip block layouts and row addresses from the flash record, size write
 * chunks, generate test data and erase blocks with retries. sorting_job_error builds on
 * production_job_error, chip_layout and chunk_pages, and reads the map and record only after
 * production_job_error has found the pointers set.
 */
#include "component/nand/production_job.h"

#include <cstring>
#include <random>

#include "component/commands/method_modes.h"
#include "component/nand/flash_type.h"
#include "component/nand/ufd_block_map.h"

namespace osprey::nand {
namespace {

// Spans of up to 65536 blocks pass, so the highest block, 65535, still fits the 16-bit field.
constexpr uint32_t kBlockField = 0x10000;      // commands carry 16-bit blocks
// row_address puts the channel at bit 24, so block times pages per block must stay below this or
// it would spill into the CH and CE bits.
constexpr uint32_t kRowPageField = 0x1000000;  // rows carry 24 bits of page
constexpr uint32_t kSectorBytes = 512;
// 32 sectors of 512 bytes make a 16 KiB page.
constexpr uint8_t kSixteenKPage = 32;  // sectors per page

}  // namespace

uint8_t info_byte(const UFDFlashInfo& info, size_t offset) {
  uint8_t value = 0;
  // The offset must lie inside the record; memcpy reads the raw byte whatever field covers it.
  std::memcpy(&value, reinterpret_cast<const uint8_t*>(&info) + offset, 1);
  return value;
}

uint16_t mark_pages(const UFDFlashInfo& info) {
  // Integer division: 768 actual pages give 256, and 770 give 256 too.
  return tlc_type(info.baseFlashType) ? static_cast<uint16_t>(info.actualPages / 3)
                                      : info.actualPages;
}

uint32_t row_address(uint8_t ce, uint8_t ch, uint32_t block, uint16_t pages_per_block) {
  // Example: CE 1, CH 0, block 3 with 256 pages a block gives 0x300 | 0x10000000 = 0x10000300.
  return block * pages_per_block | uint32_t{ce} << 28 | uint32_t{ch} << 24;
}

// With one die, LUN 0 is blocks 0 to b+e. With two dies and extended blocks, LUN 0 ends at b+e, a
// gap runs up to 2b and LUN 1 starts there: b 1024, e 64 gives LUN 0 end 1088, gap 1088..2048 and
// span 3136. With two dies and no extended blocks the LUNs meet at b.
ChipLayout chip_layout(const UFDFlashInfo& info) {
  const uint32_t b = info.basicBlocks, e = info.extendedBlocks;
  ChipLayout layout;
  layout.two_luns = info.internalChips == 2;
  if (!layout.two_luns) {
    layout.lun0_end = layout.span = b + e;
  } else if (e != 0) {
    layout.lun0_end = layout.gap_start = b + e;
    layout.lun1_start = layout.gap_end = 2 * b;
    layout.span = 3 * b + e;
  } else {
    layout.lun0_end = layout.lun1_start = b;
    layout.span = 2 * b;
  }
  return layout;
}

std::string production_job_error(const ProductionJob& job) {
  if (job.map == nullptr || job.table == nullptr || job.info == nullptr)
    return "no block map, block table or flash record";
  // Zero is refused because pages per block is a divisor, for instance in the system block
  // search's limit.
  if (job.pages_per_block == 0)
    return "pages per block unknown: scan the flash first";
  const UFDBlockMap& map = *job.map;
  if (map.ceCount == 0 || map.ceCount > kMaxCe || map.chCount == 0 || map.chCount > kMaxCh)
    return "the map must have 1 to 4 CE and CH";
  return {};
}

std::string sorting_job_error(const ProductionJob& job) {
  if (std::string error = production_job_error(job); !error.empty())
    return error;
  const UFDFlashInfo& info = *job.info;
  if (job.map->chCount > 2)
    return "sorting serves one or two channels";
  if (info.planeNumber == 0 || info.planeNumber > 4)
    return "plane number must be 1 to 4";
  if (info.internalChips == 0 || info.internalChips > 2)
    return "dies must be 1 or 2";
  if (info.basicBlocks == 0)
    return "no basic blocks";
  // With e ≥ b, LUN 0's end b+e would reach LUN 1's start 2b: b 1024 and e 1100 give 2124 against
  // 2048.
  if (info.internalChips == 2 && info.extendedBlocks >= info.basicBlocks)
    return "extended blocks reach into the second die";
  const ChipLayout layout = chip_layout(info);
  if (layout.span > kBlockField)
    return "blocks exceed the 16-bit block field";
  // Widened to 64 bits so the product cannot wrap: a span of 65536 with 512 pages gives 2^25,
  // which is refused.
  if (uint64_t{layout.span} * job.pages_per_block > kRowPageField)
    return "row addresses of this geometry do not fit in 24 bits";
  // Any flash but MLC is sorted with random writes in chunks.
  if (!mlc_type(info.baseFlashType) && !chunk_pages(info))
    return "sectors per page give no chunk to write";
  return {};
}

std::optional<uint32_t> chunk_pages(const UFDFlashInfo& info) {
  uint32_t pages = 8;
  if (info.sectorsPerPage == kSixteenKPage) {
    platform::trace::debug("@@ 16KPage!!");
    pages = 4;
  }
  // A chunk must fit one 65536-byte transfer. 16 sectors × 8 pages × 512 and 32 sectors × 4 pages
  // × 512 both give exactly 65536 and pass, while 24 sectors × 8 pages give 98304 and fail. Zero
  // sectors leave nothing to write.
  if (info.sectorsPerPage == 0 ||
      uint32_t{info.sectorsPerPage} * pages * kSectorBytes > kMaxTransferBytes) {
    platform::trace::debugf(" %d sectors per page: chunks cannot be sent", info.sectorsPerPage);
    return std::nullopt;
  }
  return pages;
}

std::vector<uint8_t> random_bytes(size_t count) {
  // One generator a thread, so drives run side by side never wait on each
  // other for their data; eight bytes a draw.
  thread_local std::mt19937_64 generator{std::random_device{}()};
  std::vector<uint8_t> bytes(count);
  uint8_t* at = bytes.data();
  // Whole 8-byte draws come first, then one extra draw covers the remainder: 13 bytes take one
  // full word and five bytes of a second.
  for (size_t words = count / sizeof(uint64_t); words > 0; --words, at += sizeof(uint64_t)) {
    const uint64_t word = generator();
    std::memcpy(at, &word, sizeof word);
  }
  if (const size_t tail = count % sizeof(uint64_t); tail != 0) {
    const uint64_t word = generator();
    std::memcpy(at, &word, tail);
  }
  return bytes;
}

bool erase_block(const ProductionJob& job, uint32_t row, const char* fail_text) {
  // Success is taken from BlockOperation's nonzero return for the one-block erase at row; each
  // failing try is traced and retried, up to ten in all.
  return with_retries(fail_text, [&] {
    uint8_t status = 0;
    return job.vendor.BlockOperation(job.handle, commands::mode::kBlockErase, 0, 0, row, 1,
                                     &status) != 0;
  });
}

}  // namespace osprey::nand
