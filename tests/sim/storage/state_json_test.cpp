/*
 * Checks how a FlashDrive's state is saved to JSON and loaded back. A drive is driven through SCSI
 * and vendor commands using the test host helpers, its save() document is loaded into a fresh
 * drive, and with_state is used to inspect the result. Loading a partial document keeps the
 * defaults for absent keys. The NAND report keys are read and then saved back unchanged. A
 * document that fails any check leaves the drive's earlier state untouched.
 */
#include "sim/storage/state_json.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "sim/storage/flash_drive.h"
#include "tests/sim/storage/drive_host.h"

namespace sim::storage {
namespace {

using namespace testing;

TEST(FlashDriveState, SavedStateComesBackInANewDrive) {
  FlashDriveConfig config;
  // 4096 blocks gives a last LBA of 4095, which the capacity read below sees as 0x00000FFF;
  // changing the geometry as well lets the test show that both values come from the document
  // rather than from the loading drive's default config.
  config.capacity_blocks = 4096;
  config.nand.blocks_per_chip = 256;
  FlashDrive drive(config);
  const Bytes sectors = pattern(1024, 5);
  ASSERT_EQ(write(drive, rw10(0x2A, 100, 2), sectors).status, kScsiGood);
  // Register 0x2809 is set to 0x00 here and later checked through kRegEncryption, whose default is
  // 0x01 (see the next test), so the loaded value cannot be a leftover default.
  ASSERT_EQ(write(drive, vendor(kVendorRegister, kAccessRegisterWrite, 0x2809, 1), {0x00}).status,
            kScsiGood);
  Bytes page_cdb = vendor(kVendorNandAccess, kNandPageWrite, 64 * 7 + 1, 0);
  // Copies the six tag bytes, without the terminating NUL, into bytes 10 to 15 of the vendor CDB.
  std::copy_n("RWTest", 6, page_cdb.begin() + 10);
  ASSERT_EQ(write(drive, page_cdb, pattern(4096, 8)).status, kScsiGood);
  Bytes none;
  // Marking a block bad moves no data, so it goes through read() with an empty buffer.
  ASSERT_EQ(read(drive, vendor(kVendorBlockMark, kMarkBad, 64 * 9, 0), none).status, kScsiGood);
  ASSERT_EQ(write(drive, vendor(kVendorSecurity, kSecurityInitPassword, 0, 4), {1, 2, 3, 4}).status,
            kScsiGood);

  // Through text, as the simulation folder keeps it.
  const nlohmann::json saved = nlohmann::json::parse(drive.save().dump());
  EXPECT_EQ(saved.at("nand").at("geometry").at("blocks_per_chip"), 256);
  FlashDrive again;  // default config: the document brings capacity and geometry
  std::string error;
  ASSERT_TRUE(again.load(saved, &error)) << error;

  Bytes back(1024, 0);
  ASSERT_EQ(read(again, rw10(0x28, 100, 2), back).status, kScsiGood);
  EXPECT_EQ(back, sectors);
  Bytes capacity(8, 0);
  ASSERT_EQ(read(again, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, capacity).status, kScsiGood);
  // Bytes 0 to 3 of the answer hold the last LBA big-endian: 4095 is 0x00000FFF, so bytes 2 and 3
  // are 0x0F and 0xFF.
  EXPECT_EQ(capacity[2], 0x0F);
  EXPECT_EQ(capacity[3], 0xFF);
  again.with_state([&](const FlashDriveState& s) {
    EXPECT_EQ(s.register_at(kRegEncryption), 0x00);
    EXPECT_TRUE(s.nand.is_bad(64 * 9));
    EXPECT_EQ(s.security.password, (Bytes{1, 2, 3, 4}));
    Bytes page(4096, 0);
    ASSERT_EQ(s.nand.read(64 * 7 + 1, page), NandResult::kOk);
    EXPECT_EQ(page, pattern(4096, 8));
  });
  // Saving the reloaded drive must give the same document, so a save and load round trip loses and
  // adds nothing.
  EXPECT_EQ(again.save(), saved);
}

TEST(FlashDriveState, PartialDocumentsKeepDefaults) {
  FlashDrive drive;
  std::string error;
  // Only the bridge button is given; everything else must stay at the default values checked
  // below.
  ASSERT_TRUE(drive.load(nlohmann::json::parse(R"({"bridge": {"button": 3}})"), &error)) << error;
  drive.with_state([](const FlashDriveState& s) {
    EXPECT_EQ(s.bridge.button, 3);
    // The default capacity is 8 GiB in 512-byte blocks: (8 << 30) / 512 = 16777216.
    EXPECT_EQ(s.capacity_blocks(), (8ull << 30) / 512);
    EXPECT_EQ(s.register_at(kRegEncryption), 0x01);
    EXPECT_EQ(s.identity.product, "Flash Disk");
  });
}

// The keys that shape what the NAND reports: a status byte per block, page
// and scrambler state, more bit errors than a byte counts, ECC checks that
// fail.
TEST(FlashDriveState, ReportOverridesWideBitErrorsAndFailingEccChecksComeBack) {
  FlashDrive drive;
  std::string error;
  ASSERT_TRUE(drive.load(nlohmann::json::parse(R"({"nand": {
      "page_errors": {"0x41": 300},
      "status_overrides": [{"block": "0x40", "page": "last", "status": 2},
                           {"block": "0x83", "page": "first", "scrambler": "off", "status": 1}],
      "sorting": {"ecc_read_fails": ["0xC5"]}}})"),
                         &error))
      << error;
  drive.with_state([](const FlashDriveState& s) {
    Bytes report(3);
    for (const bool on : {false, true}) {
      // Each override is read with the scrambler flag off and then on; the entry without a
      // scrambler key shows in both passes, while the one marked scrambler off shows only when on
      // is false.
      ASSERT_EQ(s.nand.block_status(0x40 + 1, report, on), NandResult::kOk);
      EXPECT_EQ(report, (Bytes{kBlockSystem, kBlockGood, kBlockGood})) << "last page, both";
      ASSERT_EQ(s.nand.block_status(0x40, report, on), NandResult::kOk);
      EXPECT_EQ(report, (Bytes{kBlockGood, on ? kBlockGood : kBlockBad, kBlockGood}))
          << "block 2, first page, scrambler off only";
    }
    Bytes page(1024);
    ASSERT_EQ(s.nand.read(0x41, page), NandResult::kOk);
    int flipped = 0;
    for (uint8_t b : page)
      flipped += __builtin_popcount(static_cast<uint8_t>(~b));
    EXPECT_EQ(flipped, 300);
    // 0xC5 was given but 0xC0 is found, so the loader stores the entry rounded down rather than
    // the exact value.
    EXPECT_TRUE(s.flash_test.ecc_read_fails.contains(0xC0)) << "kept by the block's row";
  });
  // Dumps and parses again so the override, error and sorting keys are also checked for a stable
  // round trip.
  const nlohmann::json saved = nlohmann::json::parse(drive.save().dump());
  FlashDrive again;
  ASSERT_TRUE(again.load(saved, &error)) << error;
  EXPECT_EQ(again.save(), saved);
}

TEST(FlashDriveState, MalformedDocumentsAreRefusedAndChangeNothing) {
  // Each document fails one check the loader makes, such as a zero count, an address or block past
  // the drive, a field of the wrong type, a status above 255, a missing status or an extra key.
  const char* documents[] = {
      R"([1, 2])",
      R"({"capacity_blocks": 0})",
      R"({"lun_config": "00"})",
      R"({"disk": {"0x0": "zz"}})",
      R"({"disk": {"0x400000000000": "00"}})",
      R"({"nand": {"geometry": {"ce_count": 0}}})",
      R"({"nand": {"bad_blocks": ["0x7FFFFFFF"]}})",
      R"({"bridge": {"button": "three"}})",
      R"({"nand": {"page_errors": {"0x0": 8193}}})",
      R"({"nand": {"status_overrides": [{"block": 0, "page": "middle", "status": 2}]}})",
      R"({"nand": {"status_overrides": [{"block": 0, "page": "last", "status": 256}]}})",
      R"({"nand": {"status_overrides": [{"block": 0, "page": "last"}]}})",
      R"({"nand": {"status_overrides": [{"block": 0, "page": "last", "status": 2, "on": 1}]}})",
      R"({"nand": {"status_overrides": [{"block": "0x7FFFFFFF", "page": "last", "status": 2}]}})",
      R"({"nand": {"sorting": {"ecc_read_fails": ["0x7FFFFFFF"]}}})",
  };
  for (const char* text : documents) {
    SCOPED_TRACE(text);
    FlashDrive drive;
    // Register 0x10 is changed first, so a load that applied part of a document before failing
    // would be caught by the check below.
    ASSERT_EQ(write(drive, vendor(kVendorRegister, kAccessRegisterWrite, 0x10, 1), {0x77}).status,
              kScsiGood);
    std::string error;
    EXPECT_FALSE(drive.load(nlohmann::json::parse(text), &error));
    EXPECT_FALSE(error.empty());
    // with_state returns the lambda's result here, which lets the register be compared outside the
    // callback.
    EXPECT_EQ(drive.with_state([](const FlashDriveState& s) { return s.register_at(0x10); }), 0x77);
  }
}

}  // namespace
}  // namespace sim::storage
