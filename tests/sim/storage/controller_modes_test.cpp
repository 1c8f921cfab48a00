// The bridge's configuration page and firmware pieces, raw NAND access
// against the scrambler register, and the locked password store.

#include <gtest/gtest.h>

#include "sim/storage/flash_drive.h"
#include "tests/sim/storage/drive_host.h"

namespace sim::storage {
namespace {

using namespace testing;

// Adds the page as big-endian 16-bit words, wrapping modulo 65536. A sealed page sums to zero. The
// page must have an even size, because each step reads page[i + 1].
uint16_t word_sum(const Bytes& page) {
  uint16_t sum = 0;
  for (size_t i = 0; i < page.size(); i += 2)
    sum = static_cast<uint16_t>(sum + (page[i] << 8 | page[i + 1]));
  return sum;
}

// Byte 14 set to 0x02 turns the bridge-page block into a write. The drive tests' area table marks
// its bridge writes the same way.
Bytes config_page_write() {
  Bytes cdb = vendor(kVendorBridgeAccess, kBridgeConfigPage, 0, 256);
  cdb[14] = 0x02;
  return cdb;
}

// The drive ships with a sealed page. Byte 0xF9 is 1, and bytes 0xFA..0xFB hold the timer as
// big-endian 600 (0x02 0x58).
TEST(BridgeConfigPage, ShipsSealedWithSuspendOnAndATimer) {
  FlashDrive drive;
  Bytes page(256, 0);
  ASSERT_EQ(read(drive, vendor(kVendorBridgeAccess, kBridgeConfigPage, 0, 256), page).status,
            kScsiGood);
  // A zero word sum is the seal that whole-page writes are checked against.
  EXPECT_EQ(word_sum(page), 0);
  EXPECT_EQ(page[0xF9], 1);
  EXPECT_EQ(page[0xFA] << 8 | page[0xFB], 600);
}

// A checksum that is off must leave the stored page unchanged. The write goes through once a
// compensating change restores a zero sum.
TEST(BridgeConfigPage, WholePageWriteNeedsAValidChecksum) {
  FlashDrive drive;
  // The reference is taken from the state directly, so no command runs before the refused write.
  const Bytes before =
      drive.with_state([](const FlashDriveState& s) { return s.bridge.config_page; });
  Bytes page = before;
  page[0xFB] ^= 0x01;  // checksum now off by one
  const ScsiReply refused = write(drive, config_page_write(), page);
  EXPECT_EQ(refused.status, kScsiCheckCondition);
  EXPECT_EQ(sense_key(refused), kSenseIllegalRequest);
  EXPECT_EQ(sense_asc(refused), kAscInvalidFieldInParameters);
  drive.with_state([&](const FlashDriveState& s) { EXPECT_EQ(s.bridge.config_page, before); });

  // Undoes the flip's effect on the sum through the low byte of word 0. If the flip made the low
  // bit 1, the word rose by one, so page[1] drops by one. Otherwise page[1] rises by one. For
  // example, with the shipped timer 0x0258, the flip gives 0x0259 and page[1] is lowered.
  page[1] = static_cast<uint8_t>(page[1] + (page[0xFB] & 1 ? -1 : 1));
  // Makes sure the compensation really gave a zero sum before the write relies on it.
  ASSERT_EQ(word_sum(page), 0);
  EXPECT_EQ(write(drive, config_page_write(), page).status, kScsiGood);
  drive.with_state([&](const FlashDriveState& s) { EXPECT_EQ(s.bridge.config_page, page); });
}

// The first two reads end exactly at 0x3000. The third starts at 0x2C00 and would run 2048 bytes
// to 0x3400, across that boundary, so it is refused.
TEST(BridgeFirmware, EachCommandStaysWithinOnePiece) {
  FlashDrive drive;
  Bytes piece(4096, 0);
  EXPECT_EQ(read(drive, vendor(kVendorBridgeAccess, kBridgeFirmware, 0x2000, 4096), piece).status,
            kScsiGood);
  Bytes half(2048, 0);
  EXPECT_EQ(read(drive, vendor(kVendorBridgeAccess, kBridgeFirmware, 0x2800, 2048), half).status,
            kScsiGood);
  EXPECT_EQ(read(drive, vendor(kVendorBridgeAccess, kBridgeFirmware, 0x2C00, 2048), half).status,
            kScsiCheckCondition);
}

// The length word is left at zero and only byte 8 carries the size. Byte 9 picks the kind of page:
// these tests use 0x80 for pages the scrambler register affects and 0x00 for ordinary ones.
Bytes page_access(uint8_t mode, uint32_t row, uint8_t c9) {
  Bytes cdb = vendor(kVendorNandAccess, mode, row, 0);
  cdb[8] = 8;  // 4 KiB in sectors
  cdb[9] = c9;
  return cdb;
}

void set_scrambler(FlashDrive& drive, bool on) {
  drive.with_state([&](FlashDriveState& s) { s.set_register(kRegEncryption, on ? 0x01 : 0x00); });
}

// A raw access with the scrambler still on goes through it: the page reads
// back only in the same state.
TEST(RawPageAccess, BypassesTheScramblerOnlyWhenItIsOff) {
  // First page of block 5, with 64 pages per block.
  constexpr uint32_t kRow = 64 * 5;
  const Bytes data = pattern(4096, 0x11);
  Bytes back(4096, 0);
  // Each starting state gets a fresh drive, so the first pass leaves nothing behind for the
  // second.
  for (const bool scrambler_on : {false, true}) {
    SCOPED_TRACE(scrambler_on);
    FlashDrive drive;
    set_scrambler(drive, scrambler_on);
    ASSERT_EQ(write(drive, page_access(kNandPageWrite, kRow, 0x80), data).status, kScsiGood);
    ASSERT_EQ(read(drive, page_access(kNandPageRead, kRow, 0x80), back).status, kScsiGood);
    EXPECT_EQ(back, data) << "same state, same bytes";
    // Flipping the register between write and read must change what comes back.
    set_scrambler(drive, !scrambler_on);
    ASSERT_EQ(read(drive, page_access(kNandPageRead, kRow, 0x80), back).status, kScsiGood);
    EXPECT_NE(back, data);
    // What the flash holds is the data itself only when the scrambler was off.
    drive.with_state([&](const FlashDriveState& s) {
      Bytes stored(4096, 0);
      ASSERT_EQ(s.nand.read(kRow, stored), NandResult::kOk);
      EXPECT_EQ(stored == data, !scrambler_on);
    });
  }
}

// The write happens with the register as shipped. The NAND fault test reads it as 0x01, so here
// the scrambler is switched off between write and read.
TEST(RawPageAccess, OrdinaryPagesIgnoreTheScrambler) {
  FlashDrive drive;
  const Bytes data = pattern(4096, 0x22);
  ASSERT_EQ(write(drive, page_access(kNandPageWrite, 64 * 6, 0x00), data).status, kScsiGood);
  set_scrambler(drive, false);
  Bytes back(4096, 0);
  ASSERT_EQ(read(drive, page_access(kNandPageRead, 64 * 6, 0x00), back).status, kScsiGood);
  EXPECT_EQ(back, data);
}

// The init leaves the store readable, as the drive tests show. It is the failed verify that locks
// it.
TEST(PasswordStore, ALockedStoreKeepsItsPassword) {
  FlashDrive drive;
  const Bytes password = pattern(511, 3);
  ASSERT_EQ(write(drive, vendor(kVendorSecurity, kSecurityInitPassword, 0, 511), password).status,
            kScsiGood);
  Bytes wrong = password;
  wrong[0] ^= 0xFF;
  EXPECT_EQ(write(drive, vendor(kVendorSecurity, kSecurityVerifyPassword, 0, 511), wrong).status,
            kScsiCheckCondition);
  // Prefilled with 0xEE so any partial write by the refused read would show.
  Bytes back(511, 0xEE);
  const ScsiReply locked = read(drive, vendor(kVendorSecurity, kSecurityGetPassword, 0, 511), back);
  EXPECT_EQ(locked.status, kScsiCheckCondition);
  EXPECT_EQ(sense_key(locked), kSenseDataProtect);
  EXPECT_EQ(back, Bytes(511, 0xEE));

  // The correct password unlocks the store, and the same read then returns it in full.
  ASSERT_EQ(write(drive, vendor(kVendorSecurity, kSecurityVerifyPassword, 0, 511), password).status,
            kScsiGood);
  ASSERT_EQ(read(drive, vendor(kVendorSecurity, kSecurityGetPassword, 0, 511), back).status,
            kScsiGood);
  EXPECT_EQ(back, password);
}

}  // namespace
}  // namespace sim::storage
