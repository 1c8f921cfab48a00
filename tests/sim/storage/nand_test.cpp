// The NAND flash as the vendor commands reach it.

#include <gtest/gtest.h>

#include "sim/storage/flash_drive.h"
#include "tests/sim/storage/drive_host.h"

namespace sim::storage {
namespace {

using namespace testing;

// Default geometry assumed for the drive built without a config.
constexpr uint32_t kPagesPerBlock = 64;  // default geometry
constexpr uint32_t kPageBytes = 4096;

// Same packing as the flash test file, with a page index added. For example, row(0, 1, 5, 2) = 5 ×
// 64 + 2 = 322 | 1 << 24.
uint32_t row(uint8_t ce, uint8_t ch, uint32_t block, uint32_t page = 0) {
  return (block * kPagesPerBlock + page) | uint32_t{ce} << 28 | uint32_t{ch} << 24;
}

// Byte 8 holds the length in 512-byte sectors: 4096 → 8, 8192 → 16. The first six characters of
// the spare literal go to bytes 10..15, and its terminating NUL is left out.
Bytes page_write(uint32_t at, const char (&spare)[7], uint32_t length) {
  Bytes cdb = vendor(kVendorNandAccess, kNandPageWrite, at, 0);
  cdb[8] = static_cast<uint8_t>(length / 512);
  std::copy(spare, spare + 6, cdb.begin() + 10);
  return cdb;
}

Bytes page_read(uint32_t at, uint32_t length) {
  Bytes cdb = vendor(kVendorNandAccess, kNandPageRead, at, 0);
  cdb[8] = static_cast<uint8_t>(length / 512);
  return cdb;
}

// A data-in command returning one status byte. The 0xAA prefill means a good reply must have
// written 0x00.
ScsiReply erase(FlashDrive& drive, uint32_t at) {
  Bytes status(1, 0xAA);
  const ScsiReply reply = read(drive, vendor(kVendorNandAccess, kNandErase, at, 1), status);
  EXPECT_TRUE(reply.status != kScsiGood || status[0] == 0x00);
  return reply;
}

// One byte per block, for 512 blocks starting at the block `at` names. The page part of `at`
// decides which page's mark is looked at.
Bytes report(FlashDrive& drive, uint32_t at, uint8_t mode = kStatusCheck) {
  Bytes out(512, 0xAA);
  EXPECT_EQ(read(drive, vendor(kVendorBlockStatus, mode, at, 512), out).status, kScsiGood);
  return out;
}

// 600 blocks on each of two channels, so a 512-block report from block 512 crosses the chip's end.
FlashDriveConfig two_chips() {
  FlashDriveConfig config;
  config.nand.ch_count = 2;
  config.nand.blocks_per_chip = 600;
  return config;
}

TEST(FlashDriveNand, PagesAndSpareRoundTripAndEraseRestoresOnes) {
  FlashDrive drive(two_chips());
  const uint32_t at = row(0, 1, 5, 2);
  const Bytes data = pattern(2 * kPageBytes, 0x10);  // two pages
  ASSERT_EQ(write(drive, page_write(at, "BBISYS", 2 * kPageBytes), data).status, kScsiGood);
  Bytes back(2 * kPageBytes, 0);
  ASSERT_EQ(read(drive, page_read(at, 2 * kPageBytes), back).status, kScsiGood);
  EXPECT_EQ(back, data);
  Bytes spare(6, 0);
  // at + 1 is the second page written. It carries the same spare bytes.
  ASSERT_EQ(read(drive, vendor(kVendorNandAccess, kNandSpareRead, at + 1, 6), spare).status,
            kScsiGood);
  EXPECT_EQ(std::string(spare.begin(), spare.end()), "BBISYS");

  // Programming only clears bits: a second write without an erase shows errors.
  ASSERT_EQ(write(drive, page_write(at, "BBISYS", kPageBytes), Bytes(kPageBytes, 0xF0)).status,
            kScsiGood);
  ASSERT_EQ(read(drive, page_read(at, kPageBytes), back).status, kScsiGood);
  // Programming only clears bits, so the second value ANDs with the first: byte 0 becomes data[0]
  // & 0xF0.
  EXPECT_EQ(back[0], data[0] & 0xF0);

  // Page 9 names the same block 5, and the whole block is erased.
  ASSERT_EQ(erase(drive, row(0, 1, 5, 9)).status, kScsiGood);  // any page of the block
  ASSERT_EQ(read(drive, page_read(at, 2 * kPageBytes), back).status, kScsiGood);
  EXPECT_EQ(back, Bytes(2 * kPageBytes, 0xFF));
  // The same block on the other channel was never touched.
  EXPECT_EQ(read(drive, page_read(row(0, 0, 5, 2), kPageBytes), back).status, kScsiGood);
}

TEST(FlashDriveNand, MarkedBlocksAreReportedAndBehaveAsOnARealChip) {
  FlashDrive drive(two_chips());
  const uint32_t bad = row(0, 1, 3);
  // No data comes back, so the buffer stays empty.
  Bytes none;  // the mark is a data-in command without data
  ASSERT_EQ(read(drive, vendor(kVendorBlockMark, kMarkBad, bad, 0), none).status, kScsiGood);
  Bytes status(1, 0);
  ASSERT_EQ(read(drive, vendor(kVendorBlockMark, kMarkStatusRead, bad, 1), status).status,
            kScsiGood);
  EXPECT_EQ(status[0], kBlockBad);
  Bytes spare(6, 0);
  ASSERT_EQ(read(drive, vendor(kVendorNandAccess, kNandSpareRead, bad, 6), spare).status,
            kScsiGood);
  EXPECT_EQ(spare, (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00})) << "the mark in bytes 4 and 5";

  // One report byte per block; past the chip's 600 blocks everything is bad.
  const Bytes first = report(drive, row(0, 1, 0));
  EXPECT_EQ(first[3], kBlockBad);
  EXPECT_EQ(first[4], kBlockGood);
  const Bytes second = report(drive, row(0, 1, 512));
  // Index 87 is block 599, the last one on the chip. Index 88 would be block 600, which does not
  // exist, so it reports bad.
  EXPECT_EQ(second[87], kBlockGood);
  EXPECT_EQ(second[88], kBlockBad);

  Bytes ecc(1, 0);
  Bytes test = vendor(kVendorFlashTest, kTestEcc, 0, 1);
  test[2] = 0x01;  // CE 0, CH 1
  // Bytes 4..5 give block 3 as big-endian 0x0003.
  test[4] = 0;
  test[5] = 3;
  ASSERT_EQ(read(drive, test, ecc).status, kScsiGood);
  EXPECT_EQ(ecc[0], kEccBadBlock);

  // Erasing is allowed: a run-time mark goes with the spare bytes.
  ASSERT_EQ(erase(drive, bad).status, kScsiGood);
  EXPECT_EQ(report(drive, row(0, 1, 0))[3], kBlockGood);
}

TEST(FlashDriveNand, FactoryBadBlocksFailEraseAndProgramAndKeepTheirMark) {
  FlashDrive drive(two_chips());
  const uint32_t bad = row(0, 0, 8);
  // The factory mark sits on the block's last page, so only a report read from the last page sees
  // it.
  drive.with_state([&](FlashDriveState& s) { s.nand.set_factory_mark(bad, kMarkLastPage); });
  EXPECT_EQ(report(drive, row(0, 0, 0))[8], kBlockGood) << "the first page carries no mark";
  EXPECT_EQ(report(drive, row(0, 0, 0, kPagesPerBlock - 1))[8], kBlockBad);

  const ScsiReply erased = erase(drive, bad);
  EXPECT_EQ(erased.status, kScsiCheckCondition);
  EXPECT_EQ(sense_key(erased), kSenseMediumError);
  EXPECT_EQ(write(drive, page_write(bad, "RWTest", kPageBytes), Bytes(kPageBytes, 0)).status,
            kScsiCheckCondition);
  EXPECT_EQ(report(drive, row(0, 0, 0, kPagesPerBlock - 1))[8], kBlockBad);
  drive.with_state([&](const FlashDriveState& s) {
    EXPECT_EQ(s.nand.counts(bad).erases, 1u);
    EXPECT_EQ(s.nand.counts(bad).programs, 1u);
    // One erase of 3000 µs, one program of 1300 µs, and three 512-block reports at 60 µs per
    // block.
    EXPECT_EQ(s.nand.busy_us(), 3000u + 1300u + 3 * 60u * 512)
        << "erase, program and three reports of 512 blocks";
  });
}

TEST(FlashDriveNand, ReportsDependOnTheScramblerAPageWasWrittenWith) {
  FlashDrive drive;
  const uint32_t at = row(0, 0, 6);
  Bytes off = vendor(kVendorRegister, kAccessRegisterWrite, 0, 1);
  // The register number goes in bytes 4..5, the low half of the address field.
  off[4] = kRegEncryption >> 8;
  off[5] = kRegEncryption & 0xFF;
  ASSERT_EQ(write(drive, off, Bytes{0x00}).status, kScsiGood);
  ASSERT_EQ(write(drive, page_write(at, "\0\0\0\0\0\0", kPageBytes), pattern(kPageBytes, 3)).status,
            kScsiGood);
  // A page written with the scrambler off reads as good while the register stays off. Once it is
  // turned on, the same page reports bad.
  EXPECT_EQ(report(drive, row(0, 0, 0))[6], kBlockGood);
  ASSERT_EQ(write(drive, off, Bytes{0x01}).status, kScsiGood);
  EXPECT_EQ(report(drive, row(0, 0, 0))[6], kBlockBad);
  drive.with_state([](const FlashDriveState& s) {
    EXPECT_EQ(s.register_writes,
              (std::vector<RegisterWrite>{{kRegEncryption, 0x00}, {kRegEncryption, 0x01}}));
  });
}

TEST(FlashDriveNand, PageBitErrorsAreExact) {
  FlashDrive drive;
  const uint32_t at = row(0, 0, 2, 5);
  drive.with_state([&](FlashDriveState& s) {
    // The count of 9 applies to the block holding `at`. The count of 3 applies to that page alone
    // and overrides it.
    s.nand.set_error_count(at, 9);
    s.nand.set_page_errors(at, 3);
  });
  Bytes back(2 * kPageBytes, 0);
  ASSERT_EQ(read(drive, page_read(at, 2 * kPageBytes), back).status, kScsiGood);
  const auto flipped = [&](size_t from, size_t to) {
    int bits = 0;
    for (size_t i = from; i < to; ++i)
      bits += __builtin_popcount(static_cast<uint8_t>(~back[i]));
    return bits;
  };
  // Counts are per KiB: the first and the last KiB of the page each show the page's own count.
  EXPECT_EQ(flipped(0, 1024), 3);
  EXPECT_EQ(flipped(3072, 4096), 3);
  EXPECT_EQ(flipped(4096, 5120), 9) << "the next page has the block's count";
  // A page's own count goes past a byte's range, up to every bit.
  for (const uint16_t count : {255, 256, 1025, 8192}) {
    drive.with_state([&](FlashDriveState& s) { s.nand.set_page_errors(at, count); });
    ASSERT_EQ(read(drive, page_read(at, 2 * kPageBytes), back).status, kScsiGood);
    EXPECT_EQ(flipped(0, 1024), count);
    EXPECT_EQ(flipped(3072, 4096), count);
  }
}

TEST(FlashDriveNand, FaultsByCommandKind) {
  FlashDrive drive;
  // Fields after the count: 0 for a status value, then the kind of command counted. Only erases
  // count toward this plan, so it hits the second erase.
  drive.inject({FaultKind::kCheckCondition, 2, 1, 0, CommandKind::kErase});
  // Hits the first two reads of the scrambler register, answering all ones. The third read shows
  // the real value 0x01.
  drive.inject({FaultKind::kAllOnes, 1, 2, 0, CommandKind::kRegisterRead, kRegEncryption});
  // After a CPU reset, two TEST UNIT READYs fail before the drive is ready.
  drive.with_state([](FlashDriveState& s) { s.control.not_ready_after_reset = 2; });

  EXPECT_EQ(erase(drive, row(0, 0, 1)).status, kScsiGood);
  Bytes value(1, 0);
  Bytes read_reg = vendor(kVendorRegister, kAccessRegisterRead, 0, 1);
  read_reg[4] = kRegEncryption >> 8;
  read_reg[5] = kRegEncryption & 0xFF;
  for (uint8_t expected : {0xFF, 0xFF, 0x01}) {
    ASSERT_EQ(read(drive, read_reg, value).status, kScsiGood);
    EXPECT_EQ(value[0], expected);
  }
  const ScsiReply failed = erase(drive, row(0, 0, 1));
  EXPECT_EQ(failed.status, kScsiCheckCondition) << "the second erase";
  EXPECT_EQ(failed.sense[12], kAscEraseFailure);

  Bytes none;
  ASSERT_EQ(read(drive, vendor(kVendorConfigureLun, kLunCpuReset, 0, 0), none).status, kScsiGood);
  const Bytes tur(6, 0);
  for (uint8_t expected : {kScsiCheckCondition, kScsiCheckCondition, kScsiGood})
    EXPECT_EQ(read(drive, tur, none).status, expected);
}

TEST(FlashDriveNand, SystemBlocksShowInThePageZeroReportAndCanBeErased) {
  FlashDrive drive;
  const uint32_t cis = row(0, 0, 10);
  // A spare beginning with CIS makes the block a system block.
  ASSERT_EQ(write(drive, page_write(cis, "CIS\0\0\0", kPageBytes), pattern(kPageBytes, 1)).status,
            kScsiGood);
  EXPECT_EQ(report(drive, row(0, 0, 0))[10], kBlockSystem);
  // Only the report from page 0 flags system blocks.
  EXPECT_EQ(report(drive, row(0, 0, 0, kPagesPerBlock - 1))[10], kBlockGood);
  // This mode erases the system blocks and reports them good. The page then reads back erased.
  EXPECT_EQ(report(drive, row(0, 0, 0), kStatusEraseSystem)[10], kBlockGood);
  Bytes back(kPageBytes, 0);
  ASSERT_EQ(read(drive, page_read(cis, kPageBytes), back).status, kScsiGood);
  EXPECT_EQ(back, Bytes(kPageBytes, 0xFF));
}

// Counts the bits that differ between a and b over the given range. The caller keeps the range
// inside both buffers.
int differing_bits(const Bytes& a, const Bytes& b, size_t from, size_t length) {
  int bits = 0;
  for (size_t i = from; i < from + length; ++i) {
    bits += __builtin_popcount(a[i] ^ b[i]);
  }
  return bits;
}

TEST(FlashDriveNand, BitErrorsShowInPageReadsAndTheFlashTest) {
  FlashDrive drive;
  const uint32_t weak = row(0, 0, 20);
  // Five flipped bits in every KiB of every page of block 20.
  drive.with_state([&](FlashDriveState& s) { s.nand.set_error_count(weak, 5); });
  const Bytes data = pattern(kPageBytes, 0x77);
  ASSERT_EQ(write(drive, page_write(weak + 3, "RWTest", kPageBytes), data).status, kScsiGood);
  Bytes back(kPageBytes, 0);
  ASSERT_EQ(read(drive, page_read(weak + 3, kPageBytes), back).status, kScsiGood);
  for (size_t kib = 0; kib < kPageBytes; kib += 1024) {
    EXPECT_EQ(differing_bits(back, data, kib, 1024), 5) << kib;
  }
  Bytes ecc(1, 0);
  Bytes test = vendor(kVendorFlashTest, kTestEcc, 0, 1);
  // Chip 0 and read mode 0, with block 20 in byte 5.
  test[5] = 20;
  ASSERT_EQ(read(drive, test, ecc).status, kScsiGood);
  EXPECT_EQ(ecc[0], 5);
  // Other blocks read back exactly.
  ASSERT_EQ(write(drive, page_write(row(0, 0, 21), "RWTest", kPageBytes), data).status, kScsiGood);
  ASSERT_EQ(read(drive, page_read(row(0, 0, 21), kPageBytes), back).status, kScsiGood);
  EXPECT_EQ(back, data);
}

TEST(FlashDriveNand, FlashIdAndOutOfRangeAddresses) {
  FlashDrive drive;
  Bytes id(64, 0);
  Bytes cdb = vendor(kVendorControlAccess, kControlFlashId, 0, 0);
  // Byte 8 asks for five ID bytes.
  cdb[8] = 0x05;
  ASSERT_EQ(read(drive, cdb, id).status, kScsiGood);
  EXPECT_EQ((Bytes{id.begin(), id.begin() + 5}), (Bytes{0xEC, 0xD7, 0x14, 0x76, 0x54}));

  Bytes page(kPageBytes, 0);
  EXPECT_EQ(read(drive, page_read(row(1, 0, 0), kPageBytes), page).status, kScsiCheckCondition)
      << "CE 1 does not exist";
  EXPECT_EQ(read(drive, page_read(row(0, 0, 1024), kPageBytes), page).status, kScsiCheckCondition)
      << "block past the chip";
}

TEST(FlashDriveNand, WordAccessSharesItsFamilyWithTheLunSettings) {
  FlashDrive drive;
  const Bytes wct = pattern(6144, 0x42);
  Bytes write_cdb = vendor(kVendorLunConfig, kWordWrite, 0, 0);
  write_cdb[4] = 0x00;
  // The block goes in bytes 4..5 as 0x0021. Twelve sectors give 6144 bytes.
  write_cdb[5] = 0x21;  // block
  write_cdb[8] = 12;    // sectors
  ASSERT_EQ(write(drive, write_cdb, wct).status, kScsiGood);
  Bytes read_cdb = write_cdb;
  read_cdb[6] = kWordRead;
  Bytes back(6144, 0);
  ASSERT_EQ(read(drive, read_cdb, back).status, kScsiGood);
  EXPECT_EQ(back, wct);

  // Same family and mode byte, ten bytes: the hidden LUN index.
  Bytes hid(10, 0xAA);
  // The hidden LUN index is ten bytes. On a new drive they are all zero.
  ASSERT_EQ(read(drive, vendor(kVendorLunConfig, kLunHidIndex, 0, 10), hid).status, kScsiGood);
  EXPECT_EQ(hid, Bytes(10, 0));

  // Erasing NAND block 0x21 wipes the words, which read back as 0xFF.
  ASSERT_EQ(erase(drive, row(0, 0, 0x21)).status, kScsiGood);
  ASSERT_EQ(read(drive, read_cdb, back).status, kScsiGood);
  EXPECT_EQ(back, Bytes(6144, 0xFF));
}

}  // namespace
}  // namespace sim::storage
