// The component's command objects against the simulated drive, through the
// simulated pass-through backend: every command block they build must be
// one the drive answers.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "component/commands/cstd_cmd_control.h"
#include "component/commands/cvcomm_cmd_control.h"
#include "platform/clock/clock.h"
#include "platform/trace/trace.h"
#include "sim/scsi_targets/simulated_backend.h"
#include "sim/storage/flash_drive.h"
#include "tests/storage_integration/drive_at_sg0.h"

namespace {

using Bytes = std::vector<uint8_t>;
using osprey::commands::CSTDCMDControl;
using osprey::commands::CVCommCMDControl;
using platform::scsi::Handle;
using sim::storage::FaultKind;
using sim::storage::FlashDrive;
using TestBlock = TestCommandBlock;

// Page count for row() and for the word access calls, which take it as their last argument.
constexpr uint32_t kPagesPerBlock = 64;

// The i * 13 term repeats every 256 bytes, and the i >> 9 term shifts it once per 512-byte sector,
// so sectors differ and a sector read back in the wrong place fails the compare.
Bytes pattern(size_t size, uint8_t seed) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<uint8_t>(seed + i * 13 + (i >> 9));
  }
  return bytes;
}

// Row of page `page` in block `block`: row(3, 1) = 3 * 64 + 1 = 193.
uint32_t row(uint32_t block, uint32_t page = 0) {
  return block * kPagesPerBlock + page;
}

// Fields not set here stay zero from the value-initialised block, so callers add only the extra
// bytes they need, such as c9 or c11.
TestBlock test_block(uint8_t c0, uint8_t c1, uint32_t value, uint8_t c6, uint16_t length) {
  TestBlock block{};
  block.opcode[0] = c0;
  block.opcode[1] = c1;
  block.value32 = value;
  block.c6 = c6;
  block.value16 = length;
  return block;
}

// Adds a standard and a vendor command object to the fixture's simulated drive and its handle.
class CommandSetAgainstDrive : public storage_test::DriveAtSg0 {
 protected:
  CSTDCMDControl standard_;
  CVCommCMDControl vendor_;
};

// A name for SCOPED_TRACE and a call that returns the command object's result.
struct Call {
  const char* name;
  std::function<int(CVCommCMDControl&, Handle)> run;
};

TEST_F(CommandSetAgainstDrive, EveryVendorCommandIsAnswered) {
  // 0x8000 bytes covers the largest transfer in the table, 32768 bytes for the block read, block
  // write and FIFO fill.
  Bytes in = pattern(0x8000, 1);
  Bytes out(0x8000, 0);
  const uint8_t* i = in.data();
  uint8_t* o = out.data();
  // Entries run in order against one drive, so later entries see the state that earlier ones left.
  const Call calls[] = {
      {"RegisterRead code", [&](auto& v, Handle h) { return v.RegisterRead(h, 1, 0, 0, 0, 64, o); }},
      {"RegisterRead data", [&](auto& v, Handle h) { return v.RegisterRead(h, 2, 0, 0, 0, 64, o); }},
      {"RegisterWrite data",
       [&](auto& v, Handle h) { return v.RegisterWrite(h, 3, 0, 0, 0x40, 64, i); }},
      {"RegisterRead xdata",
       [&](auto& v, Handle h) { return v.RegisterRead(h, 4, 0, 0, 0x2809, 1, o); }},
      {"RegisterWrite xdata",
       [&](auto& v, Handle h) { return v.RegisterWrite(h, 5, 0, 0, 0x2311, 1, i); }},
      {"CPUReset", [&](auto& v, Handle h) { return v.ConfigureLUNWrite(h, 0x01, 0, 0, 0, 0, nullptr); }},
      {"ReadDeivceID", [&](auto& v, Handle h) { return v.ConfigureLUNRead(h, 0x12, 0, 0, 0, 16, o); }},
      {"ReadLUNCONFIG", [&](auto& v, Handle h) { return v.ConfigureLUNRead(h, 0x88, 0, 0, 0, 48, o); }},
      {"WriteLUNCONFIG", [&](auto& v, Handle h) { return v.ConfigureLUNWrite(h, 0x8A, 0, 0, 0, 48, i); }},
      {"WriteLUNDATA", [&](auto& v, Handle h) { return v.ConfigureLUNWrite(h, 0x2A, 0, 0, 2, 4096, i); }},
      {"ReadLUNDATA", [&](auto& v, Handle h) { return v.ConfigureLUNRead(h, 0x28, 0, 0, 2, 4096, o); }},
      {"DeviceChange", [&](auto& v, Handle h) { return v.LUNCONFIGWrite(h, 0x82, 0, 0, 0, 0, nullptr); }},
      {"MediaChange", [&](auto& v, Handle h) { return v.LUNCONFIGWrite(h, 0x83, 0x10, 0, 0, 0, nullptr); }},
      {"WriteProtect", [&](auto& v, Handle h) { return v.LUNCONFIGWrite(h, 0x84, 0, 0, 0, 0, nullptr); }},
      {"ReadLunType", [&](auto& v, Handle h) { return v.LUNCONFIGRead(h, 0x85, 0, 0, 0, 1, o); }},
      {"WriteLunType", [&](auto& v, Handle h) { return v.LUNCONFIGWrite(h, 0x86, 2, 0, 0, 0, nullptr); }},
      {"ReadLunNo", [&](auto& v, Handle h) { return v.LUNCONFIGRead(h, 0x87, 0, 0, 0, 1, o); }},
      {"WriteLunNo", [&](auto& v, Handle h) { return v.LUNCONFIGWrite(h, 0x88, 1, 0, 0, 0, nullptr); }},
      {"ReadLunID", [&](auto& v, Handle h) { return v.LUNCONFIGRead(h, 0x89, 0, 0, 0, 5, o); }},
      {"WriteLunID", [&](auto& v, Handle h) { return v.LUNCONFIGWrite(h, 0x8A, 3, 0, 0, 0, nullptr); }},
      {"LogLunIndex", [&](auto& v, Handle h) { return v.LUNCONFIGRead(h, 0x8C, 0, 0, 0, 1, o); }},
      {"HidLunIndex", [&](auto& v, Handle h) { return v.LUNCONFIGRead(h, 0x8D, 0, 0, 0, 10, o); }},
      {"GetFWKey", [&](auto& v, Handle h) { return v.SecurityConfigRead(h, 0x80, 1, 0, 0, 1, o); }},
      {"InitPassWord", [&](auto& v, Handle h) { return v.SecurityConfigWrite(h, 0x85, 0, 0, 0, 511, i); }},
      {"GetPassWord", [&](auto& v, Handle h) { return v.SecurityConfigRead(h, 0x86, 0, 0, 0, 511, o); }},
      {"VerifyPassWord", [&](auto& v, Handle h) { return v.SecurityConfigWrite(h, 0x87, 0, 0, 0, 511, i); }},
      {"CheckSecurity", [&](auto& v, Handle h) { return v.SecurityConfigRead(h, 0x88, 0, 0, 0, 1, o); }},
      {"CacheClear", [&](auto& v, Handle h) { return v.CacheClear(h, 0, 0); }},
      {"ReadButton", [&](auto& v, Handle h) { return v.USDAccessRead(h, 0x87, 0, 0, 0, 0, 1, o, 0, 0); }},
      {"WriteButton", [&](auto& v, Handle h) { return v.USDAccessWrite(h, 0x88, 1, 0, 0, 0, 1, i, 0, 0); }},
      {"ReadEEPROM", [&](auto& v, Handle h) { return v.USDAccessRead(h, 0x80, 1, 0, 0, 0, 256, o, 0, 0); }},
      {"WriteEEPROM", [&](auto& v, Handle h) { return v.USDAccessWrite(h, 0x80, 0, 0, 0, 0x10, 128, i, 0, 0); }},
      {"ReadFW", [&](auto& v, Handle h) { return v.USDAccessRead(h, 0x81, 1, 0, 0, 0x5000, 4096, o, 0, 0); }},
      {"WriteFW", [&](auto& v, Handle h) { return v.USDAccessWrite(h, 0x81, 0, 0, 0, 0x5000, 4096, i, 0, 0); }},
      {"BIST", [&](auto& v, Handle h) { return v.USDAccessRead(h, 0x82, 0, 0, 0, 0, 1, o, 0, 0); }},
      {"DeviceConnect", [&](auto& v, Handle h) { return v.USDAccessWrite(h, 0x83, 1, 0, 0, 0, 0, nullptr, 0, 0); }},
      {"Erase", [&](auto& v, Handle h) { return v.USDAccessWrite(h, 0x84, 0, 0, 0, 0, 0, nullptr, 0, 0); }},
      {"ReadPartition", [&](auto& v, Handle h) { return v.USDAccessRead(h, 0x85, 0, 0, 0, 0, 512, o, 0, 0); }},
      {"WritePartition", [&](auto& v, Handle h) { return v.USDAccessWrite(h, 0x86, 0, 0, 0, 0, 512, i, 0, 0); }},
      {"GetPMInfo", [&](auto& v, Handle h) { return v.USDPowerRead(h, 1, 0, 0, 0, 0, 4, o); }},
      {"EnableSuspend", [&](auto& v, Handle h) { return v.USDPowerWrite(h, 2, 0, 0, 0, 0, 0, nullptr); }},
      {"DisableSuspend", [&](auto& v, Handle h) { return v.USDPowerWrite(h, 3, 0, 0, 0, 0, 0, nullptr); }},
      {"SetTimer", [&](auto& v, Handle h) { return v.USDPowerWrite(h, 4, 0x01, 0x2C, 0, 0, 0, nullptr); }},
      {"SetHDCapLED", [&](auto& v, Handle h) { return v.USDPowerWrite(h, 7, 1, 0, 0, 0, 0, nullptr); }},
      {"EndSgmt", [&](auto& v, Handle h) { return v.ISPAccessWrite(h, 0x80, 0, 0, 0, 0, nullptr); }},
      {"InitSgmt", [&](auto& v, Handle h) { return v.ISPAccessWrite(h, 0x81, 0, 0, 0x010203, 4096, i); }},
      {"ReadFlashID", [&](auto& v, Handle h) { return v.ControlAccessRead(h, 0x82, 0, 0, 0, 0, 64, o); }},
      {"INITISP", [&](auto& v, Handle h) { return v.ControlAccessWrite(h, 0x81, 0, 0, 0, 0x2000, 4096, i); }},
      {"ReadSYSReady", [&](auto& v, Handle h) { return v.ControlAccessRead(h, 0x85, 0, 0, 0, 0, 1, o); }},
      {"WriteSYSReady", [&](auto& v, Handle h) { return v.ControlAccessWrite(h, 0x86, 1, 0, 0, 0, 0, nullptr); }},
      {"ReadSYSAddress", [&](auto& v, Handle h) { return v.ControlAccessRead(h, 0x8C, 0, 0, 0, 0, 64, o); }},
      {"WriteSYSAddress", [&](auto& v, Handle h) { return v.ControlAccessWrite(h, 0x8D, 0, 0, 0, 0, 64, i); }},
      {"ReadFlashMethod", [&](auto& v, Handle h) { return v.ControlAccessRead(h, 0x8E, 0, 0, 0, 0, 64, o); }},
      {"WriteFlashMethod", [&](auto& v, Handle h) { return v.ControlAccessWrite(h, 0x8F, 0, 0, 0, 0, 64, i); }},
      {"BlockErase", [&](auto& v, Handle h) { return v.BlockOperation(h, 0x8E, 0, 0, row(7), 1, o); }},
      {"WriteBlock", [&](auto& v, Handle h) {
         // The erase of the same block, row(7), comes just before, so the write lands on an erased
         // block.
         return v.BlockAccessWrite(h, 0x8B, 0, 8, 0x53494242, 0x5359, 0, 0, row(7), 32768, i); }},
      {"ReadBlock", [&](auto& v, Handle h) { return v.BlockAccessRead(h, 0x89, 0, 8, 0, 0, row(7), 32768, o); }},
      {"ReadSpare", [&](auto& v, Handle h) { return v.SpareAccessRead(h, 0x88, 0, 0, 0, 0, row(7), 6, o); }},
      {"WriteSpare", [&](auto& v, Handle h) { return v.SpareAccessWrite(h, 0x8A, 0, 0, 0, 0, row(8), 6, i); }},
      {"WriteWCT", [&](auto& v, Handle h) {
         // 6144 bytes written at block 9 and read back by the next entry from the same row.
         return v.WordAccessWrite(h, 0x8C, 0, 8, 0, 0, 0, 0, row(9), 6144, i, kPagesPerBlock); }},
      {"ReadWCT", [&](auto& v, Handle h) {
         return v.WordAccessRead(h, 0x8D, 0, 8, 0, 0, row(9), 6144, o, kPagesPerBlock); }},
      {"ReadSts", [&](auto& v, Handle h) { return v.BlockMarkRead(h, 0x70, 0, 0, row(10), 1, 0, 0x70, 0, o); }},
      {"MarkBad", [&](auto& v, Handle h) { return v.BlockMarkWrite(h, 0x80, 0, 0, row(10), 0, 8, 64, 0, i); }},
      {"CheckBad", [&](auto& v, Handle h) { return v.BlockStatusRead(h, 0, 0, 0, row(0), 512, 0, 0, 0, 64, o); }},
      {"EraseSys", [&](auto& v, Handle h) { return v.BlockStatusRead(h, 1, 0, 0, row(0), 512, 0, 0, 0, 64, o); }},
      {"FlashTestRead", [&](auto& v, Handle h) { return v.FlashTestRead(h, 0x80, 0, 0, 5, 0, 1, o); }},
      {"SetThreeSLCVB", [&](auto& v, Handle) { return v.SetThreeSLCVB(handle_, 0x82); }},
      {"CopySLCToTLC", [&](auto& v, Handle h) { return v.CopySLCToTLC(h, 0x84, 0, 0, 12, 0, 0x200); }},
      {"FillMainFIFO", [&](auto& v, Handle h) { return v.FillMainFIFO(h, 0x86, 0x8000, i); }},
      {"MLCVBWrite", [&](auto& v, Handle h) { return v.MLCVBWrite(h, 0x88, 12, 0x200); }},
      {"TLC test on", [&](auto& v, Handle h) { return v.TestCommandRead(h, 0, 0, test_block(0xEE, 0xF2, 0, 0x01, 0), o); }},
      {"WriteSPI", [&](auto& v, Handle h) {
         // SPI write and read use the same test block and differ only in c11, 0x02 against 0x03.
         TestBlock b = test_block(0xEE, 0x80, 0x1000, 0x7F, 256);
         b.c11 = 0x02;
         return v.TestCommandWrite(h, 0, 0, b, i); }},
      {"ReadSPI", [&](auto& v, Handle h) {
         TestBlock b = test_block(0xEE, 0x80, 0x1000, 0x7F, 256);
         b.c11 = 0x03;
         return v.TestCommandRead(h, 0, 0, b, o); }},
      {"ATAIdentify", [&](auto& v, Handle h) {
         // Passes the 512-byte transfer length separately from the test block.
         TestBlock b = test_block(0xA1, 0x08, 0x0D000000, 0, 0x00A0);
         b.c9 = 0xEC;
         return v.ATACommandRead(h, 0, 0, b, 512, o); }},
  };
  // Each call must return 1 and send exactly one command that the drive answers with good status,
  // so no call splits or repeats its command.
  for (const Call& call : calls) {
    SCOPED_TRACE(call.name);
    // Cleared for each call, so the count below covers this call alone.
    drive_->clear_commands();
    EXPECT_EQ(call.run(vendor_, handle_), 1);
    const auto recorded = drive_->commands();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].status, sim::kScsiGood);
  }
}

TEST_F(CommandSetAgainstDrive, VendorWritesComeBackThroughTheMatchingReads) {
  const Bytes page = pattern(4096, 0x21);
  Bytes back(4096, 0);
  // LUN data written at sector 16 and read back from the same place.
  ASSERT_EQ(vendor_.ConfigureLUNWrite(handle_, 0x2A, 0, 0, 16, 4096, page.data()), 1);
  ASSERT_EQ(vendor_.ConfigureLUNRead(handle_, 0x28, 0, 0, 16, 4096, back.data()), 1);
  EXPECT_EQ(back, page);

  // Block 3 is erased before its page 1 is written.
  ASSERT_EQ(vendor_.BlockOperation(handle_, 0x8E, 0, 0, row(3), 1, back.data()), 1);
  ASSERT_EQ(vendor_.BlockAccessWrite(handle_, 0x8B, 0, 8, 0x53494242, 0x5359, 0, 0, row(3, 1), 4096,
                                     page.data()),
            1);
  // The page comes back as written.
  ASSERT_EQ(vendor_.BlockAccessRead(handle_, 0x89, 0, 8, 0, 0, row(3, 1), 4096, back.data()), 1);
  EXPECT_EQ(back, page);
  Bytes spare(6, 0);
  // The spare of the written page, filled by that write.
  ASSERT_EQ(vendor_.SpareAccessRead(handle_, 0x88, 0, 0, 0, 0, row(3, 1), 6, spare.data()), 1);
  EXPECT_EQ(std::string(spare.begin(), spare.end()), "BBISYS");

  uint8_t value = 0;
  // One byte to xdata register 0x2608, then read back from the same address.
  ASSERT_EQ(vendor_.RegisterWrite(handle_, 5, 0, 0, 0x2608, 1, page.data()), 1);
  ASSERT_EQ(vendor_.RegisterRead(handle_, 4, 0, 0, 0x2608, 1, &value), 1);
  EXPECT_EQ(value, page[0]);
}

TEST_F(CommandSetAgainstDrive, StandardCommandsAndSectorTransfers) {
  Bytes inquiry(128, 0);
  // Standard INQUIRY layout: bytes 8 to 15 are the vendor, 16 to 31 the product, 32 to 35 the
  // revision, and the drive adds four more.
  ASSERT_EQ(standard_.SendInquiry(handle_, 0, 0, inquiry.data()), 1);
  EXPECT_EQ(std::string(inquiry.begin() + 8, inquiry.begin() + 40),
            "QRT     Flash Disk      1.00VU3A");
  Bytes capacity(8, 0);
  // READ CAPACITY(10): last LBA 0x00FFFFFF and a block length of 0x200 = 512, both big-endian.
  ASSERT_EQ(standard_.SendReadCapacity(handle_, 0, 0, 0, capacity.data()), 1);
  EXPECT_EQ(capacity, (Bytes{0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x02, 0x00}));

  const Bytes data = pattern(65536, 0x44);
  Bytes back(65536, 0);
  // 65536 bytes is 128 sectors of 512, starting at LBA 2048.
  ASSERT_EQ(standard_.SendWrite10(handle_, 0, 0, 0, 2048, 65536, data.data()), 1);
  ASSERT_EQ(standard_.SendRead10(handle_, 0, 0, 0, 2048, 65536, back.data()), 1);
  EXPECT_EQ(back, data);

  // Preset to 0xFF, so the 0 shows the call wrote the status.
  uint8_t status = 0xFF;
  ASSERT_EQ(standard_.SendTestUnitReady(handle_, 0, 0, 0, &status), 1);
  EXPECT_EQ(status, 0);
  // After the eject, the call still returns 1 but reports a check condition.
  ASSERT_EQ(standard_.SCSI_LoadUnload(handle_, 0, 0, 0, 0x02), 1);  // eject
  ASSERT_EQ(standard_.SendTestUnitReady(handle_, 0, 0, 0, &status), 1);
  EXPECT_EQ(status, sim::kScsiCheckCondition);
}

TEST_F(CommandSetAgainstDrive, InjectedFaultsFailTheCommand) {
  // One fault kind and the result it gives each of two reads.
  struct Case {
    const char* name;
    FaultKind kind;
    int preset_result;  // a command that presets status 1
    int plain_result;   // one that does not
  };
  // A status the device never writes fails only the commands that preset it.
  const Case cases[] = {
      {"check condition", FaultKind::kCheckCondition, 0, 0},
      {"wrong status", FaultKind::kWrongStatus, 0, 0},
      {"time-out", FaultKind::kTimeOut, 0, 0},
      {"no status", FaultKind::kNoStatus, 0, 1},
  };
  // A no-status fault fails only RegisterRead, which presets status 1; LUNCONFIGRead does not
  // preset it and succeeds.
  Bytes out(16, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fault hits the two calls below, not the third.
    drive_->inject({c.kind, 1, 2});
    EXPECT_EQ(vendor_.RegisterRead(handle_, 4, 0, 0, 0x2809, 1, out.data()), c.preset_result);
    EXPECT_EQ(vendor_.LUNCONFIGRead(handle_, 0x85, 0, 0, 0, 1, out.data()), c.plain_result);
    // The third read returns 1, so the fault is gone before the next case starts.
    EXPECT_EQ(vendor_.RegisterRead(handle_, 4, 0, 0, 0x2809, 1, out.data()), 1);
  }
}

}  // namespace
