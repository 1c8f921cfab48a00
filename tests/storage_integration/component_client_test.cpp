// A client of the component, through the public header only, against the
// simulated flash drive: what the command methods change is what the drive
// then holds and answers.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "osprey.h"
#include "platform/trace/trace.h"
#include "tests/component/discovery/simulated_disks.h"
#include "tests/osprey/component_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using sim::storage::FlashDrive;
using sim::storage::FlashDriveState;

// Slot in the 256-entry handle table that every call in these tests uses; the trace marker
// "CPUReset_UFD(3)" below shows this index.
constexpr BYTE kIndex = 3;

// The default machine's flash drive, opened by its interface name as a
// client that found it with a disk scan would.
class ComponentClient : public ::testing::Test {
 protected:
  void SetUp() override {
    // The drive is added before install, so it is already present when the machine is installed
    // and the component is created.
    drive_ = machine_.add_flash_drive();
    machine_.install();
    osprey::testing::create(IID_IOspreyCtrl, ctrl_);
    osprey::testing::create(IID_IOspreyCtrl2, ctrl2_);
    // Every slot starts invalid, so only slot kIndex holds an open path after the open below.
    handles_.fill(INVALID_HANDLE_VALUE);
    ASSERT_EQ(ctrl_->OpenDiskPathBySymbolicName(table(), kIndex, discovery_test::kFlashDiskName),
              1);
    // Cleared after the open, so each test's trace holds only what its own calls wrote.
    trace_.clear();
  }
  // Closes the same slot SetUp opened; handles_ is still alive here because members outlive
  // TearDown.
  void TearDown() override { ctrl_->CloseDiskPath(table(), kIndex); }

  HANDLE* table() { return handles_.data(); }

  // The configuration page the way a client reads it: C12 from the power
  // information.
  Bytes read_config_page() {
    Bytes power(4, 0);
    // Byte 3 of these four bytes becomes an argument of the page read below, so this read has to
    // come first.
    EXPECT_EQ(ctrl_->GetPMInfo_USD(table(), kIndex, 4, power.data()), 1);
    Bytes page(256, 0);
    EXPECT_EQ(ctrl_->VendorCommand80(table(), kIndex, 1, power[3], 0, 0, 256, page.data()), 1);
    return page;
  }

  // Adds the page as big-endian 16-bit words, wrapping modulo 65536; for example, bytes 0x01 0x2C
  // add 0x012C. The step of two needs an even size, which holds for the 256-byte page. A sealed
  // page sums to 0.
  static uint16_t word_sum(const Bytes& page) {
    uint16_t sum = 0;
    for (size_t i = 0; i < page.size(); i += 2)
      sum = static_cast<uint16_t>(sum + (page[i] << 8 | page[i + 1]));
    return sum;
  }

  platform::trace::Capture trace_;
  discovery_test::SimulatedDisks machine_;
  std::shared_ptr<FlashDrive> drive_;
  // One handle per possible index; table() passes the whole array, and the component works on the
  // slot that kIndex names.
  std::array<HANDLE, 256> handles_{};
  osprey::testing::ComPtr<IOspreyCtrl> ctrl_;
  osprey::testing::ComPtr<IOspreyCtrl2> ctrl2_;
};

// Writes 48 bytes of 0x30 to 0x5F with mode 0, reads them back with mode 1, and checks that both
// the readback and the drive's own state hold the same bytes.
TEST_F(ComponentClient, LunConfigurationRoundTrip) {
  Bytes config(48);
  for (size_t i = 0; i < config.size(); ++i)
    config[i] = static_cast<uint8_t>(0x30 + i);
  ASSERT_EQ(ctrl2_->ReadWriteLUNCONFIG(table(), kIndex, 0, config.data()), 1);
  Bytes back(48, 0);
  ASSERT_EQ(ctrl2_->ReadWriteLUNCONFIG(table(), kIndex, 1, back.data()), 1);
  EXPECT_EQ(back, config);
  drive_->with_state([&](const FlashDriveState& s) { EXPECT_EQ(s.lun_config, config); });
}

TEST_F(ComponentClient, SetTimerShowsInASealedPage) {
  // Kept so the test can show that only the configuration changed, not the firmware image.
  const Bytes firmware_before =
      drive_->with_state([](const FlashDriveState& s) { return s.bridge.firmware; });
  ASSERT_EQ(ctrl_->SetTimer_USD(table(), kIndex, 300), 1);
  const Bytes page = read_config_page();
  // 300 is 0x012C, stored big-endian across bytes 0xFA and 0xFB.
  EXPECT_EQ(page[0xFA], 0x01);
  EXPECT_EQ(page[0xFB], 0x2C);
  EXPECT_EQ(word_sum(page), 0);
  drive_->with_state([&](const FlashDriveState& s) {
    EXPECT_EQ(s.bridge.timer, 300) << "the live setting too";
    EXPECT_EQ(s.bridge.firmware, firmware_before);
  });
}

// Turns suspend off, then on, and reads the page after each change, so both values of byte 0xF9
// are checked with the page still summing to zero.
TEST_F(ComponentClient, SuspendBothWays) {
  ASSERT_EQ(ctrl_->EnableDisableSuspned_USD(table(), kIndex, 0), 1);
  Bytes page = read_config_page();
  EXPECT_EQ(page[0xF9], 0);
  EXPECT_EQ(word_sum(page), 0);
  drive_->with_state([](const FlashDriveState& s) { EXPECT_FALSE(s.bridge.suspend); });

  ASSERT_EQ(ctrl_->EnableDisableSuspned_USD(table(), kIndex, 1), 1);
  page = read_config_page();
  EXPECT_EQ(page[0xF9], 1);
  EXPECT_EQ(word_sum(page), 0);
  // Checks that the suspend change left the timer bytes, which read 600 (0x0258).
  EXPECT_EQ(page[0xFA] << 8 | page[0xFB], 600) << "the timer stays";
  drive_->with_state([](const FlashDriveState& s) { EXPECT_TRUE(s.bridge.suspend); });
}

// A system page goes to the flash unscrambled, with its tag in the spare
// bytes, and the controller's registers are as they were afterwards.
TEST_F(ComponentClient, CisPageRoundTripInRawMode) {
  // The three tag letters packed low byte first, which is the order in which they come back in the
  // spare bytes below.
  constexpr DWORD kCis = 'C' | 'I' << 8 | 'S' << 16;
  // Row 576 starts block 9 at 64 pages per block, so kRow is the second page of the block erased
  // just below.
  constexpr DWORD kRow = 64 * 9 + 1;
  Bytes page(4096);
  for (size_t i = 0; i < page.size(); ++i)
    page[i] = static_cast<uint8_t>(i * 3);
  BYTE erased = 0xFF;
  // The page is written into a freshly erased block.
  ASSERT_EQ(ctrl2_->BlockErase(table(), kIndex, 64 * 9, &erased), 1);
  ASSERT_EQ(ctrl2_->ReadWriteBlock(table(), kIndex, 0, 0, 0, kCis, 0x1234, kRow, page.size(),
                                   page.data()),
            1);
  Bytes back(4096, 0);
  ASSERT_EQ(
      ctrl2_->ReadWriteBlock(table(), kIndex, 1, 0, 0, kCis, 0, kRow, back.size(), back.data()), 1);
  EXPECT_EQ(back, page);
  Bytes spare(6, 0);
  // Reads back only six spare bytes: the three tag letters, a zero, then the 0x1234 from the
  // write, low byte first.
  ASSERT_EQ(ctrl2_->ReadWriteSpare(table(), kIndex, 1, 0, 0, kRow, 6, spare.data()), 1);
  EXPECT_EQ(spare, (Bytes{'C', 'I', 'S', 0, 0x34, 0x12}));
  drive_->with_state([&](const FlashDriveState& s) {
    Bytes stored(4096, 0);
    // Reads the NAND directly, not through the component, so an equal result shows that the bytes
    // were stored as given.
    ASSERT_EQ(s.nand.read(kRow, stored), sim::storage::NandResult::kOk);
    EXPECT_EQ(stored, page);
    EXPECT_EQ(s.register_at(sim::storage::kRegEncryption), 0x01);
    EXPECT_EQ(s.register_at(sim::storage::kRegEccSetting), 0x01);
  });
}

// Each step of the register sequence is tried 30 times; on the last try a
// failed step goes on to the next, but a control value that was never read
// is not written back.
TEST_F(ComponentClient, CpuResetGoesOnPastAStepThatFailedThirtyTimes) {
  using sim::storage::CommandKind;
  // 0x05 is stored in kControl before each case, and 0x05 with bit 6 set is the 0x45 that every
  // control write below must carry.
  constexpr uint16_t kControl = 0x001C, kStart = 0x2311;
  const struct {
    const char* what;
    CommandKind kind;
    uint16_t address;
    uint64_t failures;
    const char* marker;
    int control_writes;  // of 0x001C, each with bit 6 set
    int32_t result;
  } cases[] = {
      {"control write fails 29 times", CommandKind::kRegisterWrite, kControl, 29, "_F2", 1, 1},
      {"control write fails 30 times", CommandKind::kRegisterWrite, kControl, 30, "_F2", 0, 1},
      {"control read fails 30 times", CommandKind::kRegisterRead, kControl, 30, "_F1", 0, 1},
      {"start write fails 30 times", CommandKind::kRegisterWrite, kStart, 30, "_F3", 30, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from the same control value, with no recorded writes and no resets, so the
    // counts below belong to that case alone.
    drive_->with_state([](FlashDriveState& s) {
      s.set_register(kControl, 0x05);
      s.register_writes.clear();
      s.control.cpu_resets = 0;
    });
    // Arms a check-condition fault on the case's command kind and register address, repeated
    // c.failures times.
    drive_->inject({sim::storage::FaultKind::kCheckCondition, 1, c.failures, 0, c.kind, c.address});
    trace_.clear();

    EXPECT_EQ(ctrl_->CPUReset_UFD(table(), kIndex), c.result);

    // The expected debug line is the call marker followed by one copy of the case's marker per
    // injected failure; for example, 29 failures give "_F2" 29 times.
    std::string markers = "CPUReset_UFD(3)";
    for (uint64_t i = 0; i < c.failures; ++i)
      markers += c.marker;
    EXPECT_TRUE(trace_.has_debug(markers));
    // The failure text is expected only in the case where the call returns 0.
    EXPECT_EQ(trace_.has_debug("CPU Rst Fail"), c.result == 0);
    drive_->with_state([&](const FlashDriveState& s) {
      int control_writes = 0, start_writes = 0;
      for (const auto& w : s.register_writes) {
        control_writes += w.address == kControl;
        // Only a write of 0x01 to the start register counts, and the case expects one such write
        // exactly when the call succeeds.
        start_writes += w == sim::storage::RegisterWrite{kStart, 0x01};
        if (w.address == kControl) {
          EXPECT_EQ(w.value, 0x45);
        }
      }
      EXPECT_EQ(control_writes, c.control_writes);
      EXPECT_EQ(start_writes, c.result);
      EXPECT_EQ(s.control.cpu_resets, static_cast<uint32_t>(c.result)) << "the reset is sent";
    });
  }
}

TEST_F(ComponentClient, PasswordsNeverReachTheTrace) {
  // 511 bytes with the secret at the front and zeros after it, so the compare of back against
  // password covers the whole buffer.
  Bytes password(511, 0);
  const std::string secret = "Hunter2-Secret";
  std::copy(secret.begin(), secret.end(), password.begin());
  ASSERT_EQ(ctrl2_->InitPassWord(table(), kIndex, password.data()), 1);
  ASSERT_EQ(ctrl2_->VerifyPassWord(table(), kIndex, password.data()), 1);
  Bytes back(511, 0);
  ASSERT_EQ(ctrl2_->GetPassWord(table(), kIndex, back.data()), 1);
  EXPECT_EQ(back, password);
  BYTE status = 0;
  ASSERT_EQ(ctrl2_->CheckSecurity(table(), kIndex, 0, &status), 1);
  EXPECT_EQ(status, 0x03);
  // Checks every captured debug line from the three password calls and the security check, so the
  // secret must not show up in any of them.
  for (const std::string& line : trace_.debug_lines())
    EXPECT_EQ(line.find("Hunter2"), std::string::npos) << line;
}

}  // namespace
