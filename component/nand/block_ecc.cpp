/*
 * Judges single blocks by the controller's ECC count and acts on the verdict. CheckBlockECC reads
 * the count of a block that is already programmed. TestBlockECC, in MLC mode, first erases the
 * block and fills it with random data. A count at or below the mode's info-byte limit passes; one
 * above it erases the block and, when the job's mark-bad flag is set, marks it through
 * mark_block_bad. Each mark is proven by reading spare bytes 4 and 5 back. The out byte hands the
 * count, kEccReadFailed or kMarkFailed to the caller.
 */
#include "component/nand/block_ecc.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "component/commands/method_modes.h"
#include "component/commands/register_read.h"
#include "component/nand/flash_parts.h"

namespace osprey::nand {
namespace {

namespace mode = commands::mode;
using platform::trace::debug;
using platform::trace::debugf;

constexpr uint8_t kFlashTestEcc = 0x80;
constexpr size_t kSpareBytes = 6;
constexpr size_t kMarkByte = 4;
constexpr uint8_t kScramblerBit = 0x01;
constexpr uint32_t kSectorBytes = 512;
// "SORTIN" as the command carries it: four bytes, then two, lowest first.
constexpr uint32_t kSortTag = 0x54524F53;
constexpr uint16_t kSortTail = 0x4E49;

// Output is cut at 63 characters; callers pass a format with one unsigned conversion.
std::string format(const char* text, uint32_t value) {
  char line[64];
  std::snprintf(line, sizeof line, text, value);
  return line;
}

// Only kCheckTlc reads the TLC limit byte; any other mode value, not just kCheckMlc, uses the
// MLC/SLC limit.
uint8_t limit_of(const ProductionJob& job, uint8_t check_mode) {
  return info_byte(*job.info, check_mode == kCheckTlc ? kTlcEccLimitByte : kMlcEccLimitByte);
}

bool read_spare(const ProductionJob& job, uint32_t row, const char* fail_text,
                std::array<uint8_t, kSpareBytes>& spare) {
  return with_retries(fail_text, [&] {
    return job.vendor.SpareAccessRead(job.handle, mode::kSpareRead, 0, 0, 0, 0, row, kSpareBytes,
                                      spare.data()) != 0;
  });
}

}  // namespace

int send_mark(const ProductionJob& job, uint32_t row) {
  const uint16_t pages = mark_pages(*job.info);
  return job.vendor.BlockMarkWrite(job.handle, mode::kMarkBad, 0, 0, row, 0,
                                   job.info->sectorsPerPage, static_cast<uint8_t>(pages >> 8),
                                   static_cast<uint8_t>(pages), nullptr);
}

namespace {

// The mark read back under the other scrambler setting; the setting is
// restored either way.
bool mark_under_other_scrambler(const ProductionJob& job, uint32_t row, const char* spare_text) {
  // The whole register byte is saved, not only bit 0, so that the exact value can be written back
  // afterwards.
  const auto saved = commands::read_register_byte(job.vendor, job.handle, mode::kEncryptionRegister,
                                                  true, " Retry Read Encryption Register");
  if (!saved)
    return false;
  const auto write = [&](uint8_t value, const char* text) {
    return with_retries(text, [&] {
      return commands::write_register_byte(job.vendor, job.handle, mode::kEncryptionRegister,
                                           value) != 0;
    });
  };
  bool ok = false;
  if (write(*saved ^ kScramblerBit, " Retry Write Encryption Register")) {
    std::array<uint8_t, kSpareBytes> spare{};
    // Here the mark counts when neither byte reads 0xFF, a looser test than the 0x00/0x00 the
    // first read requires.
    ok = read_spare(job, row, spare_text, spare) && spare[kMarkByte] != 0xFF &&
         spare[kMarkByte + 1] != 0xFF;
    debugf(ok ? "Change Encryption, Mark Bad OK= %08x" : "Change Encryption, Mark Bad Fail = %08x",
           row);
  }
  // A failed restore reports the attempt as failed even when the mark was seen.
  if (!write(*saved, " Retry Write Original Encryption Value"))
    return false;
  return ok;
}

bool mark_attempt(const ProductionJob& job, uint32_t row, uint16_t block, bool test_texts) {
  send_mark(job, row);
  // On even-partner TLC types an odd block is used only through its even partner, so the row one
  // block earlier is marked too; e.g. with 256 pages per block, row 0x1300 also marks 0x1200.
  if (even_partner(job.info->baseFlashType) && block % 2 == 1) {
    const uint32_t even = row - job.pages_per_block;
    send_mark(job, even);
    debugf(test_texts ? "MarkBad Even Block 0x%08x" : "MarkBad Even Block = 0x%08x", even);
  }
  std::array<uint8_t, kSpareBytes> spare{};
  if (!read_spare(job, row, test_texts ? "Retry Read Spare Area 1" : " Retry Read Spare Area 1",
                  spare))
    return false;
  // Both bytes 0x00 is a proven mark and either byte 0xFF a failed one; any other pair is read
  // again under the other scrambler setting before a verdict.
  const uint8_t b4 = spare[kMarkByte], b5 = spare[kMarkByte + 1];
  if (b4 == 0x00 && b5 == 0x00) {
    debugf("Mark Bad OK = %08x", row);
    return true;
  }
  if (b4 == 0xFF || b5 == 0xFF) {
    debugf("Mark Bad Fail = %08x", row);
    return false;
  }
  return mark_under_other_scrambler(
      job, row, test_texts ? "Retry Read Spare Area 2" : " Retry Read Spare Area 2");
}

bool read_ecc(const ProductionJob& job, uint8_t ce, uint8_t ch, uint8_t check_mode, uint16_t block,
              const char* fail_text, uint8_t& byte) {
  const bool read = with_retries(format(fail_text, block).c_str(), [&] {
    // Each failed try sets the byte back to kEccReadFailed.
    if (job.vendor.FlashTestRead(job.handle, kFlashTestEcc, ce, ch, block, check_mode, 1, &byte))
      return true;
    byte = kEccReadFailed;
    return false;
  });
  if (!read)
    byte = kEccReadFailed;
  return read;
}

bool write_random(const ProductionJob& job, uint32_t row) {
  const UFDFlashInfo& info = *job.info;
  const auto chunk = chunk_pages(info);
  // With no chunk size nothing is written and the block counts as failed.
  if (!chunk)
    return false;
  // TLC types program only a third of actualPages, e.g. 86 of 258; other types write the job's
  // pages per block.
  const uint32_t pages = tlc_type(info.baseFlashType) ? info.actualPages / 3u : job.pages_per_block;
  const uint32_t page_bytes = uint32_t{info.sectorsPerPage} * kSectorBytes;
  // Each chunk gets fresh random data of chunk pages times sectorsPerPage times 512 bytes; e.g.
  // 8-page chunks of 32-sector pages send 131072 bytes per call.
  for (uint32_t page = 0; page < pages; page += *chunk) {
    // The last chunk stops at the block's end rather than spill into the next.
    const uint32_t bytes = std::min(*chunk, pages - page) * page_bytes;
    const std::vector<uint8_t> data = random_bytes(bytes);
    if (!with_retries("BET_W Fail", [&] {
          return job.vendor.BlockAccessWrite(job.handle, mode::kPageWrite, info.sectorsPerPage,
                                             info.accessParameter, kSortTag, kSortTail, 0, 0,
                                             row + page, bytes, data.data()) != 0;
        }))
      return false;
  }
  return true;
}

}  // namespace

bool mark_block_bad(const ProductionJob& job, uint32_t row, uint16_t block, bool test_texts) {
  // Each failed attempt repeats the whole send-and-verify, including the even partner's mark,
  // after kRetryPauseMs.
  for (int attempt = 0; attempt < kCommandTries; ++attempt) {
    if (mark_attempt(job, row, block, test_texts))
      return true;
    platform::clock::sleep_ms(kRetryPauseMs);
    debug("Mark Bad fail");
  }
  return false;
}

int CheckBlockECC(const ProductionJob& job, uint8_t ce, uint8_t ch, uint8_t check_mode,
                  uint16_t block, uint8_t* out) {
  const uint32_t row = row_address(ce, ch, block, job.pages_per_block);
  uint8_t byte = kEccReadFailed;
  // A read that still fails after all retries leaves the byte at kEccReadFailed, so it takes the
  // within-limit branch only if the limit byte is itself 0xFF.
  const bool read = read_ecc(job, ce, ch, check_mode, block, "BlockAddr 0x%x Check ECC Fail", byte);
  *out = byte;
  const std::string erase_text = format("Erase Block 0x%08x Fail", row);
  if (byte <= limit_of(job, check_mode)) {
    // Within the limit, a block is erased only after a good read and only on types without an even
    // partner; even-partner blocks keep their data.
    if (read && !even_partner(job.info->baseFlashType))
      erase_block(job, row, erase_text.c_str());
    return read ? 1 : 0;
  }
  // Over the limit the block is erased before any mark, whether or not marking is enabled.
  erase_block(job, row, erase_text.c_str());
  if (!(job.info->flags & kFlagMarkBad)) {
    debugf("ECC Bad w/o Mark (%d), Addr=0x%08x, ECC=0x%02X", job.index, row, byte);
    return 0;
  }
  debugf("MarkBad(%d), Addr=0x%08X, ECC=0x%02X", job.index, row, byte);
  // A mark that never proves leaves kMarkFailed in out, which Sorting::check answers by setting
  // the block's bit in the map.
  if (!mark_block_bad(job, row, block, false))
    *out = kMarkFailed;
  return 0;
}

int TestBlockECC(const ProductionJob& job, uint8_t ce, uint8_t ch, uint8_t check_mode,
                 uint16_t block, uint8_t* out) {
  const uint32_t row = row_address(ce, ch, block, job.pages_per_block);
  // Only the MLC mode erases and writes first; in TLC mode the block is read as it stands and is
  // not erased here.
  const bool writes = check_mode == kCheckMlc;
  *out = 0;  // a block that cannot be erased or written is bad, but was read fine
  if (writes && (!erase_block(job, row, "BET_E Fail") || !write_random(job, row)))
    return 0;
  uint8_t byte = kEccReadFailed;
  // On a read failure out keeps the 0 set above, not kEccReadFailed.
  if (!read_ecc(job, ce, ch, check_mode, block, "BlockAddr %x Check ECC Fail", byte))
    return 0;  // nothing is known of the block: neither erased nor marked
  *out = byte;
  const std::string erase_text = format("Erase Block 0x%08x Fail", row);
  if (byte <= limit_of(job, check_mode)) {
    if (writes)
      erase_block(job, row, erase_text.c_str());
    return 1;
  }
  if (writes)
    erase_block(job, row, erase_text.c_str());
  if (!(job.info->flags & kFlagMarkBad)) {
    debugf("ECC Bad w/o Mark (%d), Addr=0x%x, ECC=%d", job.index, row, byte);
    return 0;
  }
  debugf("MarkBad(%d), Addr=0x%X, ECC=%d", job.index, row, byte);
  if (!mark_block_bad(job, row, block, true))
    *out = kMarkFailed;
  return 0;
}

}  // namespace osprey::nand
