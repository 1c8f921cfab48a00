/*
 * Proves one block by erasing it and then programming it in chunks of random data carrying a fixed
 * spare tag. Each chunk is read back and its differing bits are counted in kCompareChunk slices.
 * StressTest computes the block's first-page row once, and every step builds on it. A failing step
 * ends in bad_block_failure or compare_failure, which erase and mark as the flags allow and then
 * trace two controller registers through report. Result flag kResultBadBlockSearch switches to a
 * block already marked bad: one pass only, with a spare-tag check after the write, and a block
 * whose spare holds kBadBlockInfoTag is left untouched.
 */
#include "component/nand/block_stress_test.h"

#include <algorithm>
#include <string>
#include <vector>

#include "component/commands/method_modes.h"
#include "component/dumps/failure_dump.h"
#include "component/nand/flash_access.h"
#include "component/nand/flash_parts.h"
#include "component/nand/production_job.h"
#include "component/nand/system_table_format.h"
#include "platform/clock/clock.h"
#include "platform/trace/trace.h"

namespace osprey::nand {
namespace {

namespace mode = commands::mode;
using Handle = platform::scsi::Handle;

constexpr int kTries = 10;
constexpr uint32_t kRetryPauseMs = 20;
constexpr uint16_t kCorePowerRegister = 0x047E;
constexpr table::SpareTag kTestTag = {'R', 'W', 'T', 'e', 's', 't'};
constexpr table::SpareTag kBadBlockInfoTag = {'B', 'B', 'I', 'S', 'Y', 'S'};

template <typename Command>
bool with_retries(const char* failure, Command command) {
  // Only a result of exactly 1 counts; any other value, including other nonzero ones, is retried
  // after a 20 ms pause, up to 10 tries.
  for (int attempt = 0; attempt < kTries; ++attempt) {
    if (command() == 1)
      return true;
    platform::clock::sleep_ms(kRetryPauseMs);
    platform::trace::debug(failure);
  }
  return false;
}

class StressTest {
 public:
  // The block index is byte_index * 8 + bit_index. For example, byte 3, bit 5 with 256 pages per
  // block gives block 29 and first page 0x1D00; CE 1, CH 0 then makes the row 0x10001D00.
  StressTest(commands::CVCommCMDControl& vendor, Handle handle, uint8_t index,
             uint16_t pages_per_block, const StressTestTarget& target, const UFDFlashInfo& info)
      : vendor_(vendor),
        handle_(handle),
        index_(index),
        info_(info),
        row_((target.byte_index * 8 + target.bit_index) * pages_per_block |
             uint32_t{target.ce} << 28 | uint32_t{target.ch} << 24),
        page_bytes_(uint32_t{info.sectorsPerPage} * table::kSectorBytes),
        block_bytes_(page_bytes_ * pages_per_block) {}

  int run();

 private:
  bool erase() { return erase_block(vendor_, handle_, row_); }
  bool spare_is(uint32_t row, const table::SpareTag& tag, const char* failure,
                table::SpareTag& spare, bool& read_ok);
  // The traces name the block by its first page, whichever chunk failed.
  int compare_failure(std::span<const uint8_t> written, std::span<const uint8_t> read, int errors,
                      size_t at);
  int bad_block_failure();
  int report();

  commands::CVCommCMDControl& vendor_;
  Handle handle_;
  uint8_t index_;
  const UFDFlashInfo& info_;
  uint32_t row_;
  uint32_t page_bytes_;
  uint32_t block_bytes_;
};

bool StressTest::spare_is(uint32_t row, const table::SpareTag& tag, const char* failure,
                          table::SpareTag& spare, bool& read_ok) {
  read_ok = with_retries(failure, [&] {
    return vendor_.SpareAccessRead(handle_, mode::kSpareRead, 0, 0, 0, 0, row, spare.size(),
                                   spare.data());
  });
  return read_ok && spare == tag;
}

int StressTest::report() {
  // Register read results are ignored; value is cleared before each read, so a failed read traces
  // 0.
  uint8_t value = 0;
  vendor_.RegisterRead(handle_, mode::kRegisterRead, 0, 0, kCorePowerRegister, 1, &value);
  platform::trace::debugf(" @@ Core Power [0x047E] = 0x%02X", value);
  value = 0;
  vendor_.RegisterRead(handle_, mode::kRegisterRead, 0, 0, mode::kEccSettingRegister, 1, &value);
  platform::trace::debugf(" @@ ECC Setting [0x2608] = 0x%02X", value);
  // Always 0, so every failure path makes BlockStressTest return 0.
  return 0;
}

int StressTest::compare_failure(std::span<const uint8_t> written, std::span<const uint8_t> read,
                                int errors, size_t at) {
  // The block is erased before any mark, whether or not marking is enabled.
  erase();
  char text[96];
  if (info_.flags & table::kFlagMarkBad) {
    std::snprintf(text, sizeof text, "MarkBad(%d), Addr=%x, Err=%d, Byte=0x%X", index_, row_,
                  errors, static_cast<unsigned>(at));
    platform::trace::debug(text);
    dumps::WriteFailureDump(text, written.data(), written.size(), read.data(), read.size());
    if (mark_block_bad(vendor_, handle_, row_, info_) != 1)
      platform::trace::debug("Mark Bad fail");
  } else {
    platform::trace::debugf("RWFail(%d), Addr=%x, Err=%d, Byte=0x%X", index_, row_, errors,
                            static_cast<unsigned>(at));
  }
  return report();
}

int StressTest::bad_block_failure() {
  // In normal mode this path neither erases nor marks; only a block already known bad is erased
  // and marked again.
  if (info_.resultFlags & table::kResultBadBlockSearch) {
    erase();
    mark_block_bad(vendor_, handle_, row_, info_);
    platform::trace::debugf("BST of Bad Block Mark Bad (%d), Addr=%x", index_, row_);
  }
  return report();
}

int StressTest::run() {
  // A 32-sector page halves the chunk to 4 pages.
  uint32_t chunk_pages = 8;
  if (info_.sectorsPerPage == 32) {
    platform::trace::debug("@@ 16KPage!!");
    chunk_pages = 4;
  }
  const uint32_t chunk_bytes = page_bytes_ * chunk_pages;
  const std::vector<uint8_t> data = random_bytes(block_bytes_);
  uint32_t test_bytes = block_bytes_;
  const bool bad_block_mode = (info_.resultFlags & table::kResultBadBlockSearch) != 0;
  if (bad_block_mode) {
    // chunk_bytes was already fixed from 8 or 4 pages, so with test_bytes of one page the loop
    // below makes a single pass.
    test_bytes = page_bytes_;
    chunk_pages = 1;
    platform::trace::debugf("BST of Bad Block(%d), Addr=%x", index_, row_);
    bool read_ok = false;
    table::SpareTag spare{};
    // A block holding the bad block info tag, or whose spare cannot be read, is left as it is and
    // the test returns 0.
    if (spare_is(row_, kBadBlockInfoTag, "BST_BBI Fail", spare, read_ok) || !read_ok) {
      if (read_ok)
        platform::trace::debugf("This Block is Bad Block Info BBISYS: 0x%08X", row_);
      return report();
    }
  }
  if (!with_retries("BST_E Fail", [&] { return erase() ? 1 : 0; }))
    return bad_block_failure();
  const bool tlc_limit = special_tlc(info_.baseFlashType);
  std::vector<uint8_t> read(chunk_bytes);
  for (uint32_t offset = 0, chunk = 0; offset < test_bytes; offset += chunk_bytes, ++chunk) {
    const uint32_t page_offset = chunk * chunk_pages;
    // On special TLC types only the first third is tested. For example, 258 actual pages give a
    // bound of 87, so with 8-page chunks the chunk at page 80 stops the loop and pages 0 to 79 are
    // tested.
    if (tlc_limit && page_offset + chunk_pages >= info_.actualPages / 3u + 1)
      break;
    const uint32_t row = row_ + page_offset;
    // The last chunk is cut at the block's end; written is exactly what the compare judges.
    const std::span<const uint8_t> written(data.data() + offset,
                                           std::min(chunk_bytes, block_bytes_ - offset));
    if (!with_retries("BST_W Fail", [&] {
          return vendor_.BlockAccessWrite(handle_, mode::kPageWrite, info_.sectorsPerPage,
                                          info_.accessParameter, spare_low(kTestTag),
                                          spare_high(kTestTag), 0, 0, row,
                                          static_cast<uint32_t>(written.size()), written.data());
        }))
      return bad_block_failure();
    if (bad_block_mode) {
      bool read_ok = false;
      table::SpareTag spare{};
      if (!spare_is(row, kTestTag, "BST_S Fail", spare, read_ok)) {
        if (read_ok)
          platform::trace::debugf("Spare Area Check Fail : 0x%02X, %02X, %02X, %02X, %02X, %02X",
                                  spare[0], spare[1], spare[2], spare[3], spare[4], spare[5]);
        return bad_block_failure();
      }
    }
    if (!with_retries("BST_R Fail", [&] {
          return vendor_.BlockAccessRead(handle_, mode::kPageRead, info_.sectorsPerPage,
                                         info_.accessParameter, 0, 0, row,
                                         static_cast<uint32_t>(written.size()), read.data());
        }))
      return bad_block_failure();
    // bitErrorLimit applies to each kCompareChunk slice, not to the whole chunk; at is the slice's
    // offset within the chunk.
    for (size_t at = 0; at < written.size(); at += table::kCompareChunk) {
      const size_t length = std::min(table::kCompareChunk, written.size() - at);
      const int errors =
          differing_bits(written.subspan(at, length), std::span(read).subspan(at, length));
      if (errors > info_.bitErrorLimit)
        return compare_failure(written, std::span(read).first(written.size()), errors, at);
    }
  }
  // A passing block must also erase to count; a failed final erase returns 0.
  return erase() ? 1 : report();
}

}  // namespace

int BlockStressTest(commands::CVCommCMDControl& vendor, platform::scsi::Handle handle,
                    uint8_t index, uint16_t pages_per_block, const StressTestTarget& target,
                    const UFDFlashInfo& info) {
  return StressTest(vendor, handle, index, pages_per_block, target, info).run();
}

}  // namespace osprey::nand
