/*
 * Checks how the dialog reacts to device-change notifications and to its refresh button, using the
 * fixture's simulated bus, window and notification queue. Each test starts with a controller on
 * one version and an image on the next, so the update begins as offered. notify() pushes an event
 * and delivers it at once, so the assertions that follow see the dialog as the handler left it. A
 * second fixture makes registration fail before start() and checks that the dialog still comes up.
 */
#include <gtest/gtest.h>

#include "app/kestrel_ids.h"
#include "app/kestrel_texts.h"
#include "tests/app/kestrel_fixture.h"

namespace app::testing {
namespace {

using platform::devnotify::kDeviceArrival;
using platform::devnotify::kDeviceRemoveComplete;
using platform::devnotify::kDevNodesChanged;

class DeviceChangeTest : public KestrelFixture {
 protected:
  // start() runs after the controller and image are in place, and the asserts require that the
  // detection at start offered the update and registered exactly one watch.
  void SetUp() override {
    controller_ = attach_controller(kVersion01);
    write_default_image(kVersion02);
    start();
    ASSERT_TRUE(update_enabled());
    ASSERT_EQ(window_.watches().size(), 1u);
  }
  // The data defaults to 1. Delivery happens inside the call, so the handler has already run when
  // notify() returns.
  void notify(uint32_t code, uintptr_t data = 1) {
    notifications_->push({code, data});
    deliver_notifications();
  }
  std::shared_ptr<sim::Px720> controller_;
};

TEST_F(DeviceChangeTest, RemovalOfAnyDeviceClearsTheControllerAndRefreshBringsItBack) {
  // The bar is moved away from zero first, so the test can see the removal reset it to 0 while the
  // range's upper end stays at 200.
  window_.set_progress_pos(IDC_PROGRESS, 150);
  notify(kDeviceRemoveComplete, 0x2A);  // some other device: the controller stays
  EXPECT_EQ(text(IDC_CUR_VERSION), L"N/A");
  EXPECT_EQ(dialog_->current_version(), L"");
  EXPECT_FALSE(update_enabled());
  EXPECT_EQ(window_.progress_pos(IDC_PROGRESS), 0);
  EXPECT_EQ(window_.control(IDC_PROGRESS).range_upper, 200);
  EXPECT_EQ(text(IDC_NEW_VERSION), L"82.8.9.2");
  // The event code and its data are traced in hex without a prefix: data 0x2A shows as "2A".
  EXPECT_TRUE(trace_->has_debug("--- OnDeviceChange=8004, 2A"));

  dialog_->OnBnClickedRefresh();
  EXPECT_EQ(text(IDC_CUR_VERSION), L"82.8.9.1");
  EXPECT_TRUE(update_enabled());
}

TEST_F(DeviceChangeTest, RefreshWithoutTheControllerDisablesAndKeepsTheLabels) {
  // Detection now fails: the button goes off, the labels keep the last versions seen, and the log
  // line says so.
  bus_.detach_all();
  dialog_->OnBnClickedRefresh();
  EXPECT_FALSE(update_enabled());
  EXPECT_FALSE(dialog_->device_present());
  EXPECT_EQ(text(IDC_CUR_VERSION), L"82.8.9.1");
  EXPECT_EQ(text(IDC_NEW_VERSION), L"82.8.9.2");
  EXPECT_EQ(dialog_->last_log(), L"AP No QRT device is detected\n");
}

TEST_F(DeviceChangeTest, ArrivalDetectsAgainAndAppliesTheRule) {
  // The controller is removed and the removal delivered first, so the arrival below starts from a
  // dialog with the update off.
  bus_.detach_all();
  notify(kDeviceRemoveComplete);
  ASSERT_FALSE(update_enabled());

  // The controller comes back with the image's version already on it.
  attach_controller(kVersion02);
  // A marker in the new-version label shows that an arrival detects the controller again but does
  // not rewrite the image's label.
  window_.set_item_text(IDC_NEW_VERSION, L"untouched");
  notify(kDeviceArrival);
  EXPECT_EQ(text(IDC_CUR_VERSION), L"82.8.9.2");
  // The controller already runs the image's version, so the rule withholds the update.
  EXPECT_FALSE(update_enabled());
  EXPECT_EQ(text(IDC_NEW_VERSION), L"untouched");

  bus_.detach_all();
  attach_controller(kVersion01);
  notify(kDeviceArrival);
  EXPECT_EQ(text(IDC_CUR_VERSION), L"82.8.9.1");
  EXPECT_TRUE(update_enabled());
}

TEST_F(DeviceChangeTest, ArrivalOfSomethingElseLeavesTheUpdateOffered) {
  // The controller is still attached, so detecting again finds it and the update stays offered.
  notify(kDeviceArrival);
  EXPECT_TRUE(update_enabled());
  bus_.detach_all();
  notify(kDeviceArrival);  // detection fails: the button goes off, labels stay
  EXPECT_FALSE(update_enabled());
  EXPECT_EQ(text(IDC_CUR_VERSION), L"82.8.9.1");
}

TEST_F(DeviceChangeTest, OtherEventsAreOnlyTraced) {
  std::wstring before = text(IDC_CUR_VERSION);
  // The handler returns true for each of these codes and changes neither the label nor the button.
  for (uint32_t code : {kDevNodesChanged, 0x8001u, 0x8003u}) {
    EXPECT_TRUE(dialog_->OnDeviceChange(code, 5));
    EXPECT_EQ(text(IDC_CUR_VERSION), before);
    EXPECT_TRUE(update_enabled());
  }
  // kDevNodesChanged is traced as 7.
  EXPECT_TRUE(trace_->has_debug("--- OnDeviceChange=7, 5"));
  EXPECT_TRUE(trace_->has_debug("--- OnDeviceChange=8001, 5"));
}

class NotificationRegistrationTest : public KestrelFixture {};

TEST_F(NotificationRegistrationTest, FailureIsShownOnceAndTheDialogCarriesOn) {
  // Registration is set to fail before start(), so the failure happens during start-up.
  notifications_->fail_registrations(true);
  attach_controller(kVersion01);
  write_default_image(kVersion02);
  start();
  ASSERT_EQ(window_.message_boxes().size(), 1u);
  // The text ends right after the colon, with nothing following it.
  EXPECT_EQ(window_.message_boxes()[0].text, L"Can't register device notification: ");
  EXPECT_EQ(window_.message_boxes()[0].caption, kAppName);
  EXPECT_TRUE(window_.watches().empty());
  // With no watch registered the dialog still detects and offers the update.
  EXPECT_TRUE(update_enabled());
}

}  // namespace
}  // namespace app::testing
