/*
 * Drives a FlashDrive through the helper host with standard SCSI commands: INQUIRY, READ CAPACITY,
 * TEST UNIT READY, START STOP UNIT, READ/WRITE(10) and REQUEST SENSE. It also uses the vendor
 * families: memory areas, settings, and the password store. Every test builds its own drive, so
 * nothing carries over between tests. Failures are checked through status plus fixed-format sense.
 * The last groups cover the command recorder, which keeps commands only after record_commands, and
 * planned faults. A fault plan counts only the commands sent after inject.
 */
#include "sim/storage/flash_drive.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/sim/storage/drive_host.h"

namespace sim::storage {
namespace {

using namespace testing;

std::string text(const Bytes& bytes, size_t at, size_t length) {
  return std::string(bytes.begin() + at, bytes.begin() + at + length);
}

uint32_t be32(const Bytes& bytes, size_t at) {
  return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 |
         bytes[at + 3];
}

TEST(FlashDriveStandard, InquiryAnswersIdentityWithinTheAllocationLength) {
  FlashDrive drive;
  Bytes answer(128, 0xAA);
  // Byte 4 sets an allocation length of 128. The drive answers 96 bytes and leaves the rest of the
  // buffer alone.
  const ScsiReply reply = read(drive, {0x12, 0x80, 0x00, 0x00, 0x80, 0x00}, answer);
  ASSERT_EQ(reply.status, kScsiGood);
  EXPECT_EQ(reply.transferred, 96u);
  EXPECT_EQ(answer[0], 0x00);  // direct access block device
  EXPECT_EQ(answer[1], 0x80);  // removable
  // The additional length counts the bytes after byte 4: 91 + 5 = 96, matching what was
  // transferred.
  EXPECT_EQ(answer[4], 91);
  EXPECT_EQ(text(answer, 8, 8), "QRT     ");
  EXPECT_EQ(text(answer, 16, 16), "Flash Disk      ");
  EXPECT_EQ(text(answer, 32, 4), "1.00");
  EXPECT_EQ(text(answer, 36, 4), "VU3A");
  EXPECT_EQ(answer[96], 0xAA) << "nothing written past the answer";

  Bytes short_answer(128, 0);
  // A 36-byte allocation cuts the answer to exactly 36 bytes.
  EXPECT_EQ(read(drive, {0x12, 0, 0, 0, 36, 0}, short_answer).transferred, 36u);
}

TEST(FlashDriveStandard, InquiryVitalProductData) {
  FlashDrive drive;
  Bytes pages(255, 0);
  ASSERT_EQ(read(drive, {0x12, 0x01, 0x00, 0x00, 0xFF, 0x00}, pages).status, kScsiGood);
  // Supported-pages list with length 2, naming pages 0x00 and 0x80. Page 0x83 is therefore refused
  // below.
  EXPECT_EQ((Bytes{pages.begin(), pages.begin() + 6}), (Bytes{0x00, 0x00, 0x00, 0x02, 0x00, 0x80}));
  Bytes serial(255, 0);
  ASSERT_EQ(read(drive, {0x12, 0x01, 0x80, 0x00, 0xFF, 0x00}, serial).status, kScsiGood);
  EXPECT_EQ(serial[3], 12);
  EXPECT_EQ(text(serial, 4, 12), "0123456789AB");
  const ScsiReply unknown = read(drive, {0x12, 0x01, 0x83, 0x00, 0xFF, 0x00}, serial);
  EXPECT_EQ(unknown.status, kScsiCheckCondition);
  EXPECT_EQ(sense_asc(unknown), kAscInvalidFieldInCdb);
}

TEST(FlashDriveStandard, ReadCapacityReportsTheLastBlockAndBlockLength) {
  FlashDrive drive;  // 8 GiB
  Bytes answer(8, 0);
  // The 6-byte form some hosts declare answers like the 10-byte one.
  for (const Bytes& cdb : {Bytes{0x25, 0, 0, 0, 0, 0}, Bytes{0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}}) {
    ASSERT_EQ(read(drive, cdb, answer).status, kScsiGood);
    // The default 0x01000000 blocks of 512 bytes make 8 GiB, so the last LBA is 0x00FFFFFF.
    EXPECT_EQ(be32(answer, 0), 0x00FFFFFFu);
    EXPECT_EQ(be32(answer, 4), 512u);
  }

  FlashDriveConfig big;
  // The last LBA is 0x10000000F. The 10-byte form can only answer 0xFFFFFFFF. The 16-byte form
  // gives the 8-byte value 0x00000001 0x0000000F.
  big.capacity_blocks = 0x100000010ull;  // beyond 32 bits: (10) saturates, (16) tells
  FlashDrive large(big);
  ASSERT_EQ(read(large, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, answer).status, kScsiGood);
  EXPECT_EQ(be32(answer, 0), 0xFFFFFFFFu);
  Bytes answer16(32, 0);
  Bytes cdb16(16, 0);
  // Opcode 0x9E with service action 0x10, and an allocation length of 32 in byte 13.
  cdb16[0] = 0x9E;
  cdb16[1] = 0x10;
  cdb16[13] = 32;
  ASSERT_EQ(read(large, cdb16, answer16).status, kScsiGood);
  EXPECT_EQ(be32(answer16, 0), 0x1u);
  EXPECT_EQ(be32(answer16, 4), 0x0Fu);
  EXPECT_EQ(be32(answer16, 8), 512u);
}

TEST(FlashDriveStandard, StartStopUnitEjectsAndLoadsTheMedium) {
  FlashDrive drive;
  // Six zero bytes form TEST UNIT READY.
  const Bytes tur(6, 0);
  EXPECT_EQ(no_data(drive, tur).status, kScsiGood);
  // LoEj set with Start clear ejects the medium. Byte 0x03 below sets both bits and loads it
  // again.
  EXPECT_EQ(no_data(drive, {0x1B, 0, 0, 0, 0x02, 0}).status, kScsiGood);  // eject
  const ScsiReply ejected = no_data(drive, tur);
  EXPECT_EQ(ejected.status, kScsiCheckCondition);
  EXPECT_EQ(sense_key(ejected), kSenseNotReady);
  EXPECT_EQ(sense_asc(ejected), kAscMediumNotPresent);
  Bytes capacity(8, 0);
  // With no medium, READ CAPACITY is refused as well.
  EXPECT_EQ(read(drive, {0x25, 0, 0, 0, 0, 0}, capacity).status, kScsiCheckCondition);
  EXPECT_EQ(no_data(drive, {0x1B, 0, 0, 0, 0x03, 0}).status, kScsiGood);  // load
  EXPECT_EQ(no_data(drive, tur).status, kScsiGood);
}

TEST(FlashDriveStandard, SparseDiskRoundTripsLargeTransfers) {
  FlashDrive drive;
  const Bytes data = pattern(65536, 3);
  // At the far end of the 8 GiB disk, so only what is written takes memory.
  const uint32_t lba = 0x00FFFFFF - 127;
  ASSERT_EQ(write(drive, rw10(0x2A, lba, 128), data).transferred, 65536u);
  Bytes back(65536, 0);
  ASSERT_EQ(read(drive, rw10(0x28, lba, 128), back).status, kScsiGood);
  EXPECT_EQ(back, data);
  Bytes untouched(512, 0xAA);
  ASSERT_EQ(read(drive, rw10(0x28, 7, 1), untouched).status, kScsiGood);
  // Blocks never written read as zeros, and the 0xAA prefill must be overwritten.
  EXPECT_EQ(untouched, Bytes(512, 0));
  // Storage stays sparse: 64 KiB at the far end of the disk needs at most 16 chunks.
  EXPECT_LE(drive.with_state([](const FlashDriveState& s) { return s.disk.chunks().size(); }), 16u);
}

TEST(FlashDriveStandard, DiskTransfersOutsideTheMediumOrWriteProtectedFail) {
  FlashDrive drive;
  Bytes buffer(1024, 0);
  // Two blocks from the last LBA reach one block past the end.
  const ScsiReply beyond = read(drive, rw10(0x28, 0x00FFFFFF, 2), buffer);
  EXPECT_EQ(beyond.status, kScsiCheckCondition);
  EXPECT_EQ(sense_asc(beyond), kAscLbaOutOfRange);

  // Byte 11 set to 1 turns write protection on. There is no data phase.
  ASSERT_EQ(no_data(drive, cdb16({{1, kVendorLunConfig}, {6, kLunWriteProtect}, {11, 1}})).status,
            kScsiGood);
  const ScsiReply protectedWrite = write(drive, rw10(0x2A, 0, 2), buffer);
  EXPECT_EQ(protectedWrite.status, kScsiCheckCondition);
  EXPECT_EQ(sense_key(protectedWrite), kSenseDataProtect);
}

// Areas a vendor write fills and the matching vendor read gives back.
struct VendorArea {
  // Trace label for the area.
  const char* name;
  Bytes write_cdb;
  Bytes read_cdb;
  // Bytes actually moved. This can differ from the length field: LUN data counts in sectors (8 →
  // 4096), and the control areas move 64 bytes with a length of 0.
  size_t length;
};

Bytes with(Bytes cdb, size_t at, uint8_t value) {
  cdb[at] = value;
  return cdb;
}

TEST(FlashDriveVendor, WritesAreReadBackFromTheirArea) {
  const VendorArea areas[] = {
      {"registers", vendor(kVendorRegister, kAccessRegisterWrite, 0x2A00, 16),
       vendor(kVendorRegister, kAccessRegisterRead, 0x2A00, 16), 16},
      {"data memory", vendor(kVendorRegister, kAccessDataWrite, 0x0100, 256),
       vendor(kVendorRegister, kAccessDataRead, 0x0100, 256), 256},
      {"LUN configuration", vendor(kVendorConfigureLun, kLunConfigWrite, 0, 48),
       vendor(kVendorConfigureLun, kLunConfigRead, 0, 48), 48},
      // The LUN data length travels in sectors.
      {"LUN data", vendor(kVendorConfigureLun, kLunDataWrite, 4, 8),
       vendor(kVendorConfigureLun, kLunDataRead, 4, 8), 4096},
      // Bytes of the page short of the whole: no checksum test.
      {"bridge page", with(vendor(kVendorBridgeAccess, kBridgeConfigPage, 2, 254), 14, 2),
       vendor(kVendorBridgeAccess, kBridgeConfigPage, 2, 254), 254},
      {"bridge firmware", with(vendor(kVendorBridgeAccess, kBridgeFirmware, 0x5000, 4096), 14, 2),
       vendor(kVendorBridgeAccess, kBridgeFirmware, 0x5000, 4096), 4096},
      {"partition", vendor(kVendorBridgeAccess, kBridgePartitionWrite, 0, 512),
       vendor(kVendorBridgeAccess, kBridgePartitionRead, 0, 512), 512},
      {"bridge SPI", vendor(kVendorBridgeAccess, kBridgeSpi, 0x1000, 256),
       with(vendor(kVendorBridgeAccess, kBridgeSpi, 0x1000, 256), 11, 0x03), 256},
      {"system address", vendor(kVendorControlAccess, kControlSysAddressWrite, 0, 0),
       vendor(kVendorControlAccess, kControlSysAddressRead, 0, 0), 64},
      {"flash method", vendor(kVendorControlAccess, kControlFlashMethodWrite, 0, 0),
       vendor(kVendorControlAccess, kControlFlashMethodRead, 0, 0), 64},
  };
  // A fresh drive per area, so one area's write cannot satisfy another's read.
  for (const VendorArea& area : areas) {
    SCOPED_TRACE(area.name);
    FlashDrive drive;
    const Bytes data = pattern(area.length, 0x31);
    const ScsiReply written = write(drive, area.write_cdb, data);
    ASSERT_EQ(written.status, kScsiGood);
    EXPECT_EQ(written.transferred, area.length);
    Bytes back(area.length, 0);
    const ScsiReply reply = read(drive, area.read_cdb, back);
    ASSERT_EQ(reply.status, kScsiGood);
    EXPECT_EQ(reply.transferred, area.length);
    EXPECT_EQ(back, data);
  }
}

TEST(FlashDriveVendor, AccessOutsideAnAreaOrAgainstItsDirectionIsRefused) {
  // A 4096-byte read from 0x5800 would end at 0x6800.
  FlashDrive drive;
  Bytes buffer(4096, 0);
  // The firmware area ends at 0x6000.
  EXPECT_EQ(read(drive, vendor(kVendorBridgeAccess, kBridgeFirmware, 0x5800, 4096), buffer).status,
            kScsiCheckCondition);
  // A register read that the host declares as data out.
  const ScsiReply wrong =
      write(drive, vendor(kVendorRegister, kAccessRegisterRead, 0, 16), Bytes(16, 0));
  EXPECT_EQ(wrong.status, kScsiCheckCondition);
  EXPECT_EQ(sense_asc(wrong), kAscInvalidFieldInCdb);
}

TEST(FlashDriveVendor, SettingsCommandsChangeTheDrive) {
  FlashDrive drive;
  Bytes one(1, 0);
  // Byte 11 carries the new LUN type, 7. It is read back below.
  ASSERT_EQ(no_data(drive, cdb16({{1, kVendorLunConfig}, {6, kLunTypeWrite}, {11, 7}})).status,
            kScsiGood);
  ASSERT_EQ(
      read(drive, with(vendor(kVendorLunConfig, kLunTypeRead, 0, 1), 6, kLunTypeRead), one).status,
      kScsiGood);
  EXPECT_EQ(one[0], 7);

  // Bytes 11..12 form a big-endian timer: 0x012C = 300.
  ASSERT_EQ(
      no_data(drive, cdb16({{1, kVendorBridgePower}, {6, kPowerTimer}, {11, 0x01}, {12, 0x2C}}))
          .status,
      kScsiGood);
  // Byte 11 and the single data byte both carry the button value 5.
  ASSERT_EQ(
      write(drive, cdb16({{1, kVendorBridgeAccess}, {6, kBridgeButtonWrite}, {11, 5}}), {5}).status,
      kScsiGood);
  ASSERT_EQ(no_data(drive, cdb16({{1, kVendorCacheClear}})).status, kScsiGood);
  ASSERT_EQ(no_data(drive, cdb16({{1, kVendorConfigureLun}, {6, kLunCpuReset}})).status, kScsiGood);
  drive.with_state([](const FlashDriveState& s) {
    EXPECT_EQ(s.bridge.timer, 300);
    EXPECT_EQ(s.bridge.button, 5);
    EXPECT_EQ(s.control.cache_clears, 1u);
    EXPECT_EQ(s.control.cpu_resets, 1u);
  });
  Bytes power(4, 0);
  ASSERT_EQ(read(drive, vendor(kVendorBridgePower, kPowerInfo, 0, 4), power).status, kScsiGood);
  // Four bytes of power information, with only the first set.
  EXPECT_EQ(power, (Bytes{0x01, 0x00, 0x00, 0x00}));
}

TEST(FlashDriveVendor, SecurityStoreKeepsAndChecksThePassword) {
  FlashDrive drive;
  const Bytes password = pattern(511, 9);
  const Bytes init = vendor(kVendorSecurity, kSecurityInitPassword, 0, 511);
  const Bytes verify = vendor(kVendorSecurity, kSecurityVerifyPassword, 0, 511);
  const Bytes check = vendor(kVendorSecurity, kSecurityCheck, 0, 1);
  ASSERT_EQ(write(drive, init, password).status, kScsiGood);
  Bytes back(511, 0);
  ASSERT_EQ(read(drive, vendor(kVendorSecurity, kSecurityGetPassword, 0, 511), back).status,
            kScsiGood);
  EXPECT_EQ(back, password);

  Bytes wrong = password;
  wrong[100] ^= 1;
  EXPECT_EQ(write(drive, verify, wrong).status, kScsiCheckCondition);
  Bytes status(1, 0);
  ASSERT_EQ(read(drive, check, status).status, kScsiGood);
  // From the two answers, bit 0 reads as "password set" and bit 1 as "unlocked".
  EXPECT_EQ(status[0], 0x01) << "set, locked";
  EXPECT_EQ(write(drive, verify, password).status, kScsiGood);
  ASSERT_EQ(read(drive, check, status).status, kScsiGood);
  EXPECT_EQ(status[0], 0x03) << "set, unlocked";
}

TEST(FlashDriveErrors, UnknownCommandsAnswerIllegalRequest) {
  struct Case {
    const char* name;
    Bytes cdb;
    uint8_t asc;
  };
  const Case cases[] = {
      {"standard opcode", {0xFF, 0, 0, 0, 0, 0}, kAscInvalidOpcode},
      {"vendor family", cdb16({{1, 0x08}}), kAscInvalidOpcode},
      {"vendor mode", cdb16({{1, kVendorBridgeAccess}, {6, 0x10}}), kAscInvalidFieldInCdb},
      {"register access kind", cdb16({{1, kVendorRegister}, {6, 9}}), kAscInvalidFieldInCdb},
      {"empty block", {}, kAscInvalidOpcode},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlashDrive drive;
    const ScsiReply reply = no_data(drive, c.cdb);
    ASSERT_EQ(reply.status, kScsiCheckCondition);
    // Fixed-format sense is always 18 bytes, with response code 0x70 in byte 0.
    ASSERT_EQ(reply.sense.size(), 18u);
    EXPECT_EQ(reply.sense[0], 0x70) << "fixed format";
    EXPECT_EQ(sense_key(reply), kSenseIllegalRequest);
    EXPECT_EQ(sense_asc(reply), c.asc);
    // REQUEST SENSE hands the same sense to hosts that ask afterwards.
    Bytes sense(18, 0);
    // REQUEST SENSE is opcode 0x03 with an allocation of 18 in byte 4.
    ASSERT_EQ(read(drive, {0x03, 0, 0, 0, 18, 0}, sense).status, kScsiGood);
    EXPECT_EQ(sense, reply.sense);
  }
}

TEST(FlashDriveRecorder, RecordsEveryCommandWithDirectionLengthAndOutcomeOnceStarted) {
  FlashDrive drive;
  Bytes buffer(128, 0);
  // Sent before recording starts: it shows in commands_received (3 in all) but not among the 2
  // kept.
  no_data(drive, Bytes(6, 0));  // counted, not kept
  drive.record_commands();
  read(drive, {0x12, 0x80, 0, 0, 0x80, 0}, buffer);
  no_data(drive, cdb16({{1, 0x08}}));
  const auto commands = drive.commands();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].cdb, (Bytes{0x12, 0x80, 0, 0, 0x80, 0}));
  EXPECT_EQ(commands[0].direction, ScsiDirection::kFromDevice);
  EXPECT_EQ(commands[0].length, 128u);
  EXPECT_EQ(commands[0].timeout_seconds, 3u);
  EXPECT_EQ(commands[0].status, kScsiGood);
  EXPECT_EQ(commands[1].cdb.size(), 16u);
  EXPECT_EQ(commands[1].status, kScsiCheckCondition);
  EXPECT_EQ(drive.commands_received(), 3u);
  drive.clear_commands();
  EXPECT_TRUE(drive.commands().empty());
}

TEST(FlashDriveRecorderDeathTest, CommandsOfADriveThatNeverRecordedEndTheProgram) {
  FlashDrive drive;
  // commands() on a drive that never recorded ends the program with this message.
  EXPECT_DEATH(drive.commands(), "recording was never started");
}

TEST(FlashDriveFaults, PlannedFaultsHitTheChosenCommandsOnly) {
  struct Case {
    const char* name;
    Fault fault;
    ScsiHostResult host;
    uint8_t status;
  };
  // A fault is given as kind, then which command after inject it first hits (counting from 1),
  // then how many commands it hits. For example, {kind, 2, 1} hits only the second command sent
  // after inject.
  const Case cases[] = {
      {"check condition",
       {FaultKind::kCheckCondition, 2, 1},
       ScsiHostResult::kOk,
       kScsiCheckCondition},
      {"wrong status", {FaultKind::kWrongStatus, 2, 1, 0x18}, ScsiHostResult::kOk, 0x18},
      {"no status", {FaultKind::kNoStatus, 2, 1}, ScsiHostResult::kNoStatus, kScsiGood},
      {"time-out", {FaultKind::kTimeOut, 2, 1}, ScsiHostResult::kTimedOut, kScsiGood},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlashDrive drive;
    drive.record_commands();
    const Bytes tur(6, 0);
    // Sent before inject, so it does not move the fault count.
    no_data(drive, tur);  // commands before the plan do not count
    drive.inject(c.fault);
    EXPECT_EQ(no_data(drive, tur).status, kScsiGood);
    // The faulted write must not reach the disk.
    const ScsiReply hit = write(drive, rw10(0x2A, 0, 1), Bytes(512, 0x55));
    EXPECT_EQ(hit.host, c.host);
    EXPECT_EQ(hit.status, c.status);
    // Whatever the fault kind, the faulted command moves no data.
    EXPECT_EQ(hit.transferred, 0u);
    EXPECT_EQ(no_data(drive, tur).status, kScsiGood);
    Bytes back(512, 0xAA);
    ASSERT_EQ(read(drive, rw10(0x28, 0, 1), back).status, kScsiGood);
    // The faulted write left block 0 as zeros, so the disk never saw it.
    EXPECT_EQ(back, Bytes(512, 0));
    const auto recorded = drive.commands();
    // Five commands kept: TUR before the plan, TUR, the faulted write, TUR, read. The write is
    // therefore index 2.
    ASSERT_EQ(recorded.size(), 5u);
    EXPECT_EQ(recorded[2].host, c.host);
  }
}

TEST(FlashDriveFaults, ConsecutiveFaultsAndClearing) {
  FlashDrive drive;
  const Bytes tur(6, 0);
  // Starting at the first command after inject, three in a row fail, and the fourth succeeds.
  drive.inject({FaultKind::kCheckCondition, 1, 3});
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(no_data(drive, tur).status, kScsiCheckCondition) << i;
  }
  EXPECT_EQ(no_data(drive, tur).status, kScsiGood);
  drive.inject({FaultKind::kTimeOut, 1, 100});
  // Clearing drops the pending time-out plan before any command reaches it.
  drive.clear_faults();
  EXPECT_EQ(no_data(drive, tur).host, ScsiHostResult::kOk);
}

}  // namespace
}  // namespace sim::storage
