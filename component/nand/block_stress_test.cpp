#include "component/nand/block_stress_test.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <vector>

#include "component/commands/method_modes.h"
#include "component/discovery/failure_dump.h"
#include "component/nand/block_ecc.h"
#include "component/nand/flash_type.h"

namespace osprey::nand {
namespace {

namespace mode = commands::mode;
using platform::trace::debug;
using platform::trace::debugf;

constexpr uint32_t kSectorBytes = 512;
constexpr size_t kSegmentBytes = 1024;
constexpr size_t kSpareBytes = 6;
constexpr uint16_t kCorePowerRegister = 0x047E;
constexpr char kRwTag[] = "RWTest";
constexpr char kBbInfoTag[] = "BBISYS";
// "RWTest" as the command carries it: four bytes, then two, lowest first.
constexpr uint32_t kRwTagLow = 0x65545752;
constexpr uint16_t kRwTagHigh = 0x7473;

void register_report(const ProductionJob& job) {
  for (const auto& [address, text] :
       {std::pair{kCorePowerRegister, " @@ Core Power [0x047E] = 0x%02X"},
        std::pair{mode::kEccSettingRegister, " @@ ECC Setting [0x2608] = 0x%02X"}}) {
    uint8_t value = 0xFF;
    job.vendor.RegisterRead(job.handle, mode::kRegisterRead, 0, 0, address, 1, &value);
    debugf(text, value);
  }
}

bool spare_is(const std::array<uint8_t, kSpareBytes>& spare, const char* tag) {
  return std::memcmp(spare.data(), tag, kSpareBytes) == 0;
}

class StressTest {
 public:
  StressTest(const ProductionJob& job, uint8_t ce, uint8_t ch, uint32_t block)
      : job_(job),
        info_(*job.info),
        ce_(ce),
        ch_(ch),
        row_(row_address(ce, ch, block, job.pages_per_block)),
        bad_mode_(info_.resultFlags & kResultBadBlockMode) {}

  int run();

 private:
  bool read_spare(uint32_t row, const char* text, std::array<uint8_t, kSpareBytes>& spare) const {
    return with_retries(text, [&] {
      return job_.vendor.SpareAccessRead(job_.handle, mode::kSpareRead, 0, 0, 0, 0, row,
                                         kSpareBytes, spare.data()) != 0;
    });
  }
  int failed() const {
    register_report(job_);
    return 0;
  }
  int command_failed() const;
  int compare_failed(uint32_t errors, size_t at, const uint8_t* written, const uint8_t* read,
                     size_t length) const;

  const ProductionJob& job_;
  const UFDFlashInfo& info_;
  uint8_t ce_, ch_;
  uint32_t row_;
  bool bad_mode_;
};

int StressTest::command_failed() const {
  if (bad_mode_) {
    erase_block(job_, row_, "BST_E Fail");
    send_mark(job_, row_);
    debugf("BST of Bad Block Mark Bad (%d), Addr=%x", job_.index, row_);
  }
  return failed();
}

int StressTest::compare_failed(uint32_t errors, size_t at, const uint8_t* written,
                               const uint8_t* read, size_t length) const {
  uint8_t status = 0;
  job_.vendor.BlockOperation(job_.handle, mode::kBlockErase, 0, 0, row_, 1, &status);
  char text[96];
  if (info_.flags & kFlagMarkBad) {
    std::snprintf(text, sizeof text, "MarkBad(%d), Addr=%x, Err=%u, Byte=0x%zX", job_.index, row_,
                  errors, at);
    debug(text);
    discovery::WriteFailureDump(text, written, length, read, length);
    if (!send_mark(job_, row_))
      debug("Mark Bad fail");
  } else {
    debugf("RWFail(%d), Addr=%x, Err=%u, Byte=0x%zX", job_.index, row_, errors, at);
  }
  return failed();
}

int StressTest::run() {
  auto chunk = chunk_pages(info_);
  if (!chunk)
    return 0;
  const uint32_t page_bytes = uint32_t{info_.sectorsPerPage} * kSectorBytes;
  const uint32_t block_bytes = page_bytes * job_.pages_per_block;
  const uint32_t chunk_bytes = page_bytes * *chunk;
  const std::vector<uint8_t> data = random_bytes(block_bytes);
  uint32_t test_length = block_bytes;
  if (bad_mode_) {
    test_length = page_bytes;
    *chunk = 1;
    debugf("BST of Bad Block(%d), Addr=%x", job_.index, row_);
    std::array<uint8_t, kSpareBytes> spare{};
    if (!read_spare(row_, "BST_BBI Fail", spare))
      return failed();
    if (spare_is(spare, kBbInfoTag)) {
      debugf("This Block is Bad Block Info BBISYS: 0x%08X", row_);
      return failed();
    }
  }
  if (!erase_block(job_, row_, "BST_E Fail"))
    return command_failed();
  const uint16_t type = flash_type(info_) & kMakerCellMask;
  const bool third_only = type == kTlcOfMakerEc || type == kTlcOfMaker98;
  const int64_t page_end = int64_t{info_.actualPages / 3} - *chunk + 1;
  std::vector<uint8_t> back;
  for (uint32_t offset = 0, k = 0; offset < test_length; offset += chunk_bytes, ++k) {
    const uint32_t page = k * *chunk;
    if (third_only && int64_t{page} >= page_end)
      break;
    const uint32_t length = std::min(chunk_bytes, block_bytes - std::min(block_bytes, offset));
    if (length == 0)
      break;
    const uint8_t* written = data.data() + offset;
    if (!with_retries("BST_W Fail", [&] {
          return job_.vendor.BlockAccessWrite(job_.handle, mode::kPageWrite, info_.sectorsPerPage,
                                              info_.accessParameter, kRwTagLow, kRwTagHigh, 0, 0,
                                              row_ + page, length, written) != 0;
        }))
      return command_failed();
    if (bad_mode_) {
      std::array<uint8_t, kSpareBytes> spare{};
      if (!read_spare(row_ + page, "BST_S Fail", spare))
        return command_failed();
      if (!spare_is(spare, kRwTag)) {
        debugf("Spare Area Check Fail : 0x%02X, %02X, %02X, %02X, %02X, %02X", spare[0], spare[1],
               spare[2], spare[3], spare[4], spare[5]);
        return command_failed();
      }
    }
    back.assign(length, 0);
    if (!with_retries("BST_R Fail", [&] {
          return job_.vendor.BlockAccessRead(job_.handle, mode::kPageRead, info_.sectorsPerPage,
                                             info_.accessParameter, 0, 0, row_ + page, length,
                                             back.data()) != 0;
        }))
      return command_failed();
    // A wide counter: a segment with more than 255 errors must not look clean.
    uint32_t errors = 0;
    for (size_t i = 0; i < length; ++i) {
      if (i % kSegmentBytes == 0)
        errors = 0;
      errors += static_cast<uint32_t>(std::popcount(static_cast<uint8_t>(written[i] ^ back[i])));
      if (errors > info_.bitErrorLimit)
        return compare_failed(errors, i, written, back.data(), length);
    }
  }
  uint8_t status = 0;
  if (job_.vendor.BlockOperation(job_.handle, mode::kBlockErase, 0, 0, row_, 1, &status))
    return 1;
  return failed();
}

}  // namespace

int BlockStressTest(const ProductionJob& job, uint8_t ce, uint8_t ch, uint32_t byte_index,
                    uint8_t bit_index) {
  return StressTest(job, ce, ch, byte_index * 8 + bit_index).run();
}

}  // namespace osprey::nand
