// The controller's flash test family: ECC checks per read mode, block
// programming modes, the latched SLC VB list and marks that misbehave.

#include <gtest/gtest.h>

#include <optional>

#include "sim/storage/flash_drive.h"
#include "tests/sim/storage/drive_host.h"

namespace sim::storage {
namespace {

using namespace testing;

// Pages per block in the layout these tests assume.
constexpr uint32_t kPagesPerBlock = 64;

// Packs an address: CE in bits 28 and up, channel in bits 24..27, and block × 64 below. For
// example, row(0, 1, 6) = 384 | 1 << 24 = 0x01000180.
uint32_t row(uint8_t ce, uint8_t ch, uint32_t block) {
  return (block * kPagesPerBlock) | uint32_t{ce} << 28 | uint32_t{ch} << 24;
}

// Two channels of 64 blocks each. Block 72, used in the ordering test, is therefore outside a
// chip.
FlashDriveConfig two_chips() {
  FlashDriveConfig config;
  config.nand.ch_count = 2;
  config.nand.blocks_per_chip = 64;
  return config;
}

// The ECC byte of a check, or nothing when the command failed.
std::optional<uint8_t> ecc(FlashDrive& drive, uint8_t chip, uint16_t block, uint8_t read_mode) {
  // Byte 2 selects the chip (0x01 is CE 0, channel 1), byte 3 the read mode, and bytes 4..5 the
  // big-endian block. The address bytes 2..5 from vendor() are overwritten.
  Bytes cdb = vendor(kVendorFlashTest, kTestEcc, 0, 1);
  cdb[2] = chip;
  cdb[3] = read_mode;
  put_be16(cdb, 4, block);
  Bytes out(1, 0xAA);
  if (read(drive, cdb, out).status != kScsiGood) {
    return std::nullopt;
  }
  return out[0];
}

// The value travels in length bytes 7..8 and the block in bytes 4..5.
ScsiReply flash_mode(FlashDrive& drive, uint8_t mode, uint16_t block = 0, uint16_t value = 0) {
  Bytes cdb = vendor(kVendorFlashTest, mode, 0, value);
  put_be16(cdb, 4, block);
  return no_data(drive, cdb);
}

ScsiReply fill_fifo(FlashDrive& drive) {
  // Exactly kMainFifoBytes. The ordering test shows that 16384 bytes are refused.
  return write(drive, vendor(kVendorFlashTest, kTestFillFifo, 0, 0), pattern(kMainFifoBytes, 3));
}

// Each entry is written as a big-endian 16-bit word at kRegVbList + 2 × index. Entries past the
// list's length keep their old values.
void set_vb_list(FlashDrive& drive, std::initializer_list<uint16_t> blocks) {
  drive.with_state([&](FlashDriveState& s) {
    uint16_t w = 0;
    for (uint16_t block : blocks) {
      s.set_register(kRegVbList + 2 * w, static_cast<uint8_t>(block >> 8));
      s.set_register(kRegVbList + 2 * w + 1, static_cast<uint8_t>(block));
      ++w;
    }
  });
}

TEST(FlashTestModel, EccCountsPerReadModeWithDefaultsAndOverrides) {
  FlashDrive drive(two_chips());
  drive.with_state([](FlashDriveState& s) {
    s.flash_test.sorting.slc_ecc = 3;
    s.flash_test.sorting.tlc_ecc = 9;
    // Per-page count overriding the SLC default for block 6.
    s.nand.set_error_count(row(0, 1, 6), 0x20);
    s.flash_test.tlc_error_counts[row(0, 1, 6)] = 0x41;
    s.nand.mark_bad(row(0, 0, 7));
    // Only this check fails, on CE 0 channel 1 block 9. The same block on channel 0 answers
    // normally.
    s.flash_test.ecc_read_fails.insert(row(0, 1, 9));
  });
  EXPECT_EQ(ecc(drive, 0x01, 5, kEccReadSlc), 3);
  EXPECT_EQ(ecc(drive, 0x01, 9, kEccReadSlc), std::nullopt) << "a check chosen to fail";
  EXPECT_EQ(ecc(drive, 0x00, 9, kEccReadSlc), 3) << "on that chip only";
  EXPECT_EQ(ecc(drive, 0x01, 6, kEccReadSlc), 0x20);
  // A bad block answers kEccBadBlock in either read mode.
  EXPECT_EQ(ecc(drive, 0x00, 7, kEccReadSlc), kEccBadBlock);
  EXPECT_EQ(ecc(drive, 0x00, 7, kEccReadTlc), kEccBadBlock);
  EXPECT_EQ(ecc(drive, 0x01, 6, kEccReadTlc), std::nullopt) << "not programmed as TLC";

  // Six even blocks, three on each of the two chips. Latching reads the list from the registers.
  set_vb_list(drive, {0, 2, 4, 8, 10, 12});  // 3 per chip
  ASSERT_EQ(flash_mode(drive, kTestSetSlcBlocks).status, kScsiGood);
  // The copy makes blocks 6 and 7 TLC. Block 6 takes its 0x41 override, block 7 the TLC default of
  // 9, and block 8 stays untouched.
  ASSERT_EQ(flash_mode(drive, kTestCopySlcToTlc, 6).status, kScsiGood);
  EXPECT_EQ(ecc(drive, 0x01, 6, kEccReadTlc), 0x41);
  EXPECT_EQ(ecc(drive, 0x01, 7, kEccReadTlc), 9) << "the second plane block";
  EXPECT_EQ(ecc(drive, 0x01, 8, kEccReadTlc), std::nullopt);
  // An erase leaves the block without TLC data again.
  Bytes status(1);
  // NAND erase answers one status byte. Erasing drops the block's TLC state.
  ASSERT_EQ(read(drive, vendor(kVendorNandAccess, kNandErase, row(0, 1, 6), 1), status).status,
            kScsiGood);
  EXPECT_EQ(ecc(drive, 0x01, 6, kEccReadTlc), std::nullopt);
}

TEST(FlashTestModel, OrderingMistakesFail) {
  FlashDrive drive(two_chips());
  // No FIFO data yet, so the MLC block write is refused.
  EXPECT_EQ(flash_mode(drive, kTestMlcBlockWrite, 0, 32).status, kScsiCheckCondition)
      << "the FIFO was never filled";
  EXPECT_EQ(flash_mode(drive, kTestCopySlcToTlc, 6).status, kScsiCheckCondition)
      << "no SLC VBs latched";
  EXPECT_EQ(write(drive, vendor(kVendorFlashTest, kTestFillFifo, 0, 0), Bytes(16384, 1)).status,
            kScsiCheckCondition)
      << "the FIFO takes exactly 32 KiB";
  ASSERT_EQ(fill_fifo(drive).status, kScsiGood);
  // Block 4 with value 32 programs blocks 4, 5, 36 and 37: each block of the pair plus 32.
  ASSERT_EQ(flash_mode(drive, kTestMlcBlockWrite, 4, 32).status, kScsiGood);
  // Block 40 plus 32 gives 72, past the 64 blocks of a chip.
  EXPECT_EQ(flash_mode(drive, kTestMlcBlockWrite, 40, 32).status, kScsiCheckCondition)
      << "LUN 1 block 72 is outside the chip";
  drive.with_state([](const FlashDriveState& s) {
    for (uint32_t block : {4u, 5u, 36u, 37u}) {
      EXPECT_EQ(s.flash_test.modes.at(row(0, 1, block)), ProgramMode::kMlc) << block;
    }
    EXPECT_FALSE(s.flash_test.modes.contains(row(0, 1, 6)));
    // Busy time adds up to eight blocks of 64 page programs each.
    EXPECT_EQ(s.nand.busy_us(), 8u * kPagesPerBlock * s.nand.timing().program_us);
  });

  // The latch checks every entry: inside the chip, VB-aligned, not absent.
  for (const auto& list : {std::initializer_list<uint16_t>{0, 2, 4, 8, 10, 63},
                           std::initializer_list<uint16_t>{0, 2, 4, 8, 10, 13}}) {
    set_vb_list(drive, list);
    EXPECT_EQ(flash_mode(drive, kTestSetSlcBlocks).status, kScsiCheckCondition);
  }
  set_vb_list(drive, {0, 2, 4, 8, 10, 12});
  ASSERT_EQ(flash_mode(drive, kTestSetSlcBlocks).status, kScsiGood);
  // Block 8 is in the latched list, so it cannot be a copy target.
  EXPECT_EQ(flash_mode(drive, kTestCopySlcToTlc, 8).status, kScsiCheckCondition)
      << "a latched SLC VB is no copy target";
  drive.with_state([](const FlashDriveState& s) {
    EXPECT_EQ(s.flash_test.slc_vbs, (std::vector<uint16_t>{0, 2, 4, 8, 10, 12}));
  });
}

TEST(FlashTestModel, MarksThatNeverTakeOrReadGarbledUnderTheScrambler) {
  FlashDrive drive(two_chips());
  drive.with_state([](FlashDriveState& s) {
    // Marking block 3 never takes, and block 4's mark reads back scrambled.
    s.flash_test.unmarkable.insert(row(0, 0, 3));
    s.flash_test.scrambled_marks.insert(row(0, 0, 4));
  });
  const auto mark_and_read = [&](uint32_t at) {
    EXPECT_EQ(no_data(drive, vendor(kVendorBlockMark, kMarkBad, at, 0)).status, kScsiGood);
    Bytes spare(6, 0xAA);
    EXPECT_EQ(read(drive, vendor(kVendorNandAccess, kNandSpareRead, at, 6), spare).status,
              kScsiGood);
    // The mark sits in spare bytes 4 and 5.
    return std::pair{spare[4], spare[5]};
  };
  EXPECT_EQ(mark_and_read(row(0, 0, 2)), (std::pair<uint8_t, uint8_t>{0x00, 0x00}));
  // An unmarkable block keeps its erased spare bytes.
  EXPECT_EQ(mark_and_read(row(0, 0, 3)), (std::pair<uint8_t, uint8_t>{0xFF, 0xFF}));
  // The garbled value appears only while the scrambler register is on. After switching it off
  // below, the same mark reads as 00 00.
  EXPECT_EQ(mark_and_read(row(0, 0, 4)), (std::pair<uint8_t, uint8_t>{0x12, 0x12}));
  drive.with_state([](FlashDriveState& s) { s.set_register(kRegEncryption, 0x00); });
  EXPECT_EQ(mark_and_read(row(0, 0, 4)), (std::pair<uint8_t, uint8_t>{0x00, 0x00}));
}

}  // namespace
}  // namespace sim::storage
