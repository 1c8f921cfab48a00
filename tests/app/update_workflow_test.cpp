/*
 * Drives the Kestrel update dialog against a simulated PX720 controller and checks the whole
 * update. It covers the progress reported while the controller is restarted until it is ready, the
 * USB requests in order, and the message and labels afterwards. It also covers failures from a
 * controller that never gets ready, stalls, is unplugged, or holds a flash chip the selected type
 * does not match.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "app/kestrel_ids.h"
#include "common/px720/image_layout.h"
#include "tests/app/kestrel_fixture.h"
#include "usbflash/usb_access.h"

namespace app::testing {
namespace {

class UpdateWorkflowTest : public KestrelFixture {
 protected:
  // Attaches a controller reporting version 01 and writes a version 02 image before starting, so
  // an update is always available.
  std::shared_ptr<sim::Px720> prepare(sim::Px720Options options = {}) {
    auto controller = attach_controller(kVersion01, options);
    write_default_image(kVersion02);
    start();
    // Clearing transfers and trace after start() leaves only what the update itself sends for the
    // counts and sequences checked later.
    bus_.clear_transfers();
    trace_->clear();
    return controller;
  }
  // Keeps only the progress positions added by one click, by skipping the entries recorded before
  // it.
  std::vector<int> progress_during_update() {
    size_t before = window_.progress_history().size();
    dialog_->OnBnClickedUpdateNow();
    std::vector<int> history = window_.progress_history();
    return {history.begin() + static_cast<ptrdiff_t>(before), history.end()};
  }
  int requests_sent(uint8_t request) const {
    std::vector<sim::RecordedTransfer> transfers = bus_.transfers();
    return static_cast<int>(std::count_if(transfers.begin(), transfers.end(),
                                          [&](auto& t) { return t.setup.bRequest == request; }));
  }
  std::wstring last_message() const {
    return window_.message_boxes().empty() ? L"" : window_.message_boxes().back().text;
  }
  // The expected flash contents: the synthetic version 02 firmware cut or padded to 0xC000 bytes
  // and then sealed, to compare with the first 0xC000 bytes read back from the controller.
  static std::vector<uint8_t> sealed_image() {
    std::vector<uint8_t> image = sim::make_synthetic_firmware(kVersion02);
    image.resize(0xC000);
    usbflash::SealImage(image);
    return image;
  }
};

TEST_F(UpdateWorkflowTest, ProgressFollowsTheRestartCheck) {
  struct Case {
    uint32_t restarts_needed;
    std::vector<int> progress;
    int restarts_sent;
    uint64_t slept_ms;
  } cases[] = {
      {0, {0, 100, 200}, 0, 0},
      {1, {0, 33, 100, 200}, 1, 900},
      {2, {0, 33, 66, 100, 200}, 2, 1800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.restarts_needed);
    // Each case starts from a detached bus and a fresh window, so the controller and progress of
    // an earlier case do not reach the next one.
    bus_.detach_all();
    window_ = ui::MemoryDialogWindow();
    uint64_t slept_before = clock_.slept_ms();
    sim::Px720Options options;
    options.restarts_needed = c.restarts_needed;
    auto controller = prepare(options);

    EXPECT_EQ(progress_during_update(), c.progress);
    // Each restart sends one 0xA0 and one 0xB0 request, so both counts equal the restarts the
    // controller needed.
    EXPECT_EQ(requests_sent(0xA0), c.restarts_sent);
    EXPECT_EQ(requests_sent(0xB0), c.restarts_sent);
    // Each restart costs at least 900 ms of simulated sleep, so one restart expects 900 and two
    // expect 1800.
    EXPECT_GE(clock_.slept_ms() - slept_before, c.slept_ms);
    EXPECT_EQ(last_message(), L" FW 82.08.09.02 Update OK!");
    std::vector<uint8_t> flash = controller->flash();
    flash.resize(0xC000);
    EXPECT_EQ(flash, sealed_image());
  }
}

TEST_F(UpdateWorkflowTest, RestartSequenceWritesTheKeyThenBothRequests) {
  prepare();
  dialog_->OnBnClickedUpdateNow();
  std::vector<sim::RecordedTransfer> transfers = bus_.transfers();
  // Preparation writes, the ready read, the key and the two restart requests.
  std::vector<std::pair<uint8_t, uint16_t>> expected = {
      {0xE0, 0x1502}, {0xE0, 0x1902}, {0xE0, 0x1C02}, {0xE0, 0xF701}, {0xE0, 0xE202},
      {0xE0, 0xE302}, {0xE0, 0xE402}, {0xE0, 0xE502}, {0xA0, 0x0000}, {0xB0, 0x0000},
      {0xE0, 0xF701}, {0xE0, 0x1502}, {0xE0, 0x1902}, {0xE0, 0x1C02}};
  ASSERT_GE(transfers.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(transfers[i].setup.bRequest, expected[i].first) << i;
    EXPECT_EQ(transfers[i].setup.wValue, expected[i].second) << i;
  }
  // The key write carries 0x2A in wIndex.
  EXPECT_EQ(transfers[4].setup.wIndex, 0x2A);
}

TEST_F(UpdateWorkflowTest, SuccessReportsAndLeavesTheLabelsAlone) {
  prepare();
  dialog_->OnBnClickedUpdateNow();
  EXPECT_EQ(last_message(), L" FW 82.08.09.02 Update OK!");
  EXPECT_EQ(window_.message_boxes().back().caption, L"Kestrel");
  EXPECT_TRUE(dialog_->update_done());
  EXPECT_FALSE(update_enabled());
  // The current-version label keeps the old version after success; only the refresh below shows
  // the new one.
  EXPECT_EQ(text(IDC_CUR_VERSION), L"82.8.9.1");
  EXPECT_EQ(window_.progress_pos(IDC_PROGRESS), 200);
  // The counter is back to zero, while the debug trace holds a count line whose value is not zero.
  EXPECT_EQ(usbflash::VDR_CMD_Cnt, 0);
  EXPECT_NE(trace_->debug_text().find("--------> VDR_CMD_Cnt = "), std::string::npos);
  EXPECT_FALSE(trace_->has_debug("--------> VDR_CMD_Cnt = 0"));

  dialog_->OnBnClickedRefresh();
  EXPECT_EQ(text(IDC_CUR_VERSION), L"82.8.9.2");
  EXPECT_FALSE(update_enabled());
}

TEST_F(UpdateWorkflowTest, ControllerThatNeverGetsReadyFailsWithoutDownload) {
  sim::Px720Options options;
  options.restarts_needed = 100;
  prepare(options);
  uint64_t slept_before = clock_.slept_ms();
  // Six restart attempts, 33 per step, take progress from 0 to 200, and the failure adds one more
  // 200; no erase or download follows.
  EXPECT_EQ(progress_during_update(), (std::vector<int>{0, 33, 66, 100, 133, 166, 200, 200}));
  // Exactly six sleeps of 900 ms, one per restart attempt.
  EXPECT_EQ(clock_.slept_ms() - slept_before, 6u * 900u);
  EXPECT_TRUE(trace_->has_debug("\t  Restart Device Fail"));
  EXPECT_EQ(requests_sent(0xD1), 0);  // no chip erase
  EXPECT_EQ(last_message(), L" FW 82.08.09.02 Update Fail!");
  EXPECT_FALSE(dialog_->update_done());
  EXPECT_FALSE(update_enabled());
}

TEST_F(UpdateWorkflowTest, FailedReadyReadsSendNoRestart) {
  auto controller = prepare();
  // A stall rule for 0xE0 requests makes the ready reads fail, so no restart request is ever sent.
  controller->set_faults({{{sim::Px720Faults::Rule::Action::kStall, 0xE0, 0}}, 0});
  dialog_->OnBnClickedUpdateNow();
  EXPECT_EQ(requests_sent(0xA0), 0);
  EXPECT_EQ(last_message(), L" FW 82.08.09.02 Update Fail!");
  EXPECT_FALSE(dialog_->update_done());
}

TEST_F(UpdateWorkflowTest, UnpluggedControllerFails) {
  prepare();
  bus_.detach_all();
  dialog_->OnBnClickedUpdateNow();
  EXPECT_EQ(last_message(), L" FW 82.08.09.02 Update Fail!");
  EXPECT_FALSE(dialog_->update_done());
  dialog_->OnClose();
  // Closing the dialog leaves nothing in the started list, even after a failed update.
  EXPECT_TRUE(started_.empty());
}

TEST_F(UpdateWorkflowTest, FlashTypeListChoosesTheCommandSet) {
  struct Case {
    sim::FlashChipKind chip;
    int selection;
    bool ok;
  } cases[] = {
      {sim::FlashChipKind::kGeneric, 0, true}, {sim::FlashChipKind::kSst, 0, false},
      {sim::FlashChipKind::kSst, 1, true},     {sim::FlashChipKind::kGeneric, 1, false},
      {sim::FlashChipKind::kAtmel, 3, true},   {sim::FlashChipKind::kAtmel, 0, false},
  };
  for (const Case& c : cases) {
    // Traces each case by its index, taken from the pointer difference into the array.
    SCOPED_TRACE(static_cast<int>(&c - cases));
    bus_.detach_all();
    window_ = ui::MemoryDialogWindow();
    sim::Px720Options options;
    options.chip = c.chip;
    prepare(options);
    window_.set_list_selection(IDC_FLASH_TYPE, c.selection);
    // Each chip kind updates only with its matching list selection: 0 for generic, 1 for SST, 3
    // for Atmel; every other pairing fails.
    dialog_->OnCommand(IDC_FLASH_TYPE, ui::CommandCode::kSelectionChange);
    EXPECT_EQ(dialog_->spi_index(), c.selection);
    dialog_->OnCommand(IDC_UPDATE_NOW, ui::CommandCode::kButtonClicked);
    EXPECT_EQ(last_message(),
              c.ok ? L" FW 82.08.09.02 Update OK!" : L" FW 82.08.09.02 Update Fail!");
    EXPECT_EQ(dialog_->update_done(), c.ok);
  }
}

TEST_F(UpdateWorkflowTest, NoSelectionKeepsTheFlashType) {
  prepare();
  window_.set_list_selection(IDC_FLASH_TYPE, 2);
  dialog_->OnCbnSelchangeFlashType();
  // A selection of -1 means none is chosen; the index keeps the 2 set by the change before.
  window_.set_list_selection(IDC_FLASH_TYPE, -1);
  dialog_->OnCbnSelchangeFlashType();
  EXPECT_EQ(dialog_->spi_index(), 2);
  EXPECT_TRUE(trace_->has_debug("m_SetSPI_Idx = 0x2"));
}

}  // namespace
}  // namespace app::testing
