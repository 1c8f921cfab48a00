/*
 * Turns the in-memory bad block list into page bytes and stores them on the flash. BbInfoPage
 * collects up to 1020 rows, and bytes lays them out after the magic and the count. WriteBB_INFO
 * writes the page, reads it back and retries, erasing the block only while page 0 is being
 * written.
 */
#include "component/nand/bb_info.h"

#include <cstring>
#include <span>

#include "component/commands/method_modes.h"
#include "component/nand/bit_errors.h"
#include "platform/trace/trace.h"

namespace osprey::nand {
namespace {

namespace mode = commands::mode;

constexpr char kMagic[] = "BadBlockCnt=";
constexpr size_t kMagicBytes = sizeof kMagic - 1;
// The 12-byte magic without its NUL is followed by the count at 12. Rows start at 16, and 16 + 4 *
// 1020 = 4096 fills the page exactly.
constexpr size_t kCountOffset = 12;
constexpr size_t kEntriesOffset = 16;
constexpr int kWriteTries = 3;
constexpr uint8_t kPageParameter = 8;
// "BBISYS" as the command carries it: four bytes, then two, lowest first.
constexpr uint32_t kSpareTag = 'B' | 'B' << 8 | 'I' << 16 | uint32_t{'S'} << 24;
constexpr uint16_t kSpareTail = 'Y' | 'S' << 8;
// The read-back compare covers two 1024-byte halves, each allowed up to 15 differing bits.
constexpr size_t kCompareHalfBytes = 1024;
constexpr int kMaxDifferingBits = 15;

void put_be32(uint8_t* at, uint32_t value) {
  // Most significant byte first: 0x01020304 becomes 01 02 03 04.
  for (int i = 0; i < 4; ++i)
    at[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

int erase(commands::CVCommCMDControl& vendor, platform::scsi::Handle handle, uint32_t row) {
  uint8_t status = 0;
  return vendor.BlockOperation(handle, mode::kBlockErase, 0, 0, row, 1, &status);
}

}  // namespace

void BbInfoPage::reset() {
  count_ = 0;
  rows_.fill(0xFFFFFFFF);
}

void BbInfoPage::add(uint32_t row) {
  // Rows past 1020 are dropped; the scan stores the page as soon as it is full.
  if (!full())
    rows_[count_++] = row;
}

std::array<uint8_t, kBbInfoPageBytes> BbInfoPage::bytes() const {
  std::array<uint8_t, kBbInfoPageBytes> page;
  page.fill(0xFF);
  std::memcpy(page.data(), kMagic, kMagicBytes);
  put_be32(page.data() + kCountOffset, count_);
  for (uint32_t i = 0; i < count_; ++i)
    put_be32(page.data() + kEntriesOffset + 4 * i, rows_[i]);
  return page;
}

int WriteBB_INFO(commands::CVCommCMDControl& vendor, platform::scsi::Handle handle, uint8_t index,
                 const BbInfoPage& page_data, uint32_t block_row, uint32_t page) {
  platform::trace::debugf("WriteBB_INFO(%d)", index);
  const auto written = page_data.bytes();
  if (page == 0)
    erase(vendor, handle, block_row);
  int result = 0;
  for (int attempt = 0; attempt < kWriteTries; ++attempt) {
    // The write's answer is not used; the read-back decides.
    vendor.BlockAccessWrite(handle, mode::kPageWrite, kPageParameter, 0, kSpareTag, kSpareTail, 0,
                            0, block_row + page, kBbInfoPageBytes, written.data());
    std::array<uint8_t, kBbInfoPageBytes> back;
    result = vendor.BlockAccessRead(handle, mode::kPageRead, kPageParameter, 0, 0, 0,
                                    block_row + page, kBbInfoPageBytes, back.data());
    // A failed read leaves nothing to compare.
    if (!result)
      continue;
    const bool matches =
        differing_bits(std::span(written).first(kCompareHalfBytes),
                       std::span(back).first(kCompareHalfBytes)) <= kMaxDifferingBits &&
        differing_bits(std::span(written).subspan(kCompareHalfBytes, kCompareHalfBytes),
                       std::span(back).subspan(kCompareHalfBytes, kCompareHalfBytes)) <=
            kMaxDifferingBits;
    if (matches)
      return 1;
    // A read that came back but differs must not leave a success standing for the last try.
    result = 0;
    // Later pages are not retried, since erasing the block would wipe the pages written before
    // them.
    if (page != 0) {
      platform::trace::debugf("WriteBB_INFO (%d) Error At Page %d", index, page);
      return 0;
    }
    erase(vendor, handle, block_row);
  }
  return result;
}

}  // namespace osprey::nand
