#pragma once
// The dialog in a world of its own: a program folder under TMPDIR, an
// in-process USB bus, a hand-fed device notification source, a virtual
// clock, an empty registry in memory, and a record of the programs the
// dialog starts.

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "app/kestrel_dlg.h"
#include "app/ui/memory_dialog_window.h"
#include "platform/clock/clock.h"
#include "platform/devnotify/devnotify.h"
#include "platform/files/process.h"
#include "platform/registry/registry.h"
#include "platform/trace/trace.h"
#include "platform/usb/usb.h"
#include "sim/px720/px720.h"
#include "sim/usb_bus/usb_bus.h"
#include "tests/app/temp_folder.h"

namespace app::testing {

using Version = std::array<uint8_t, 4>;

inline constexpr Version kVersion01 = {0x82, 0x08, 0x09, 0x01};
inline constexpr Version kVersion02 = {0x82, 0x08, 0x09, 0x02};

class KestrelFixture : public ::testing::Test {
 protected:
  KestrelFixture();
  ~KestrelFixture() override;

  // A PX720 on the bus whose firmware reports `version`.
  std::shared_ptr<sim::Px720> attach_controller(const Version& version = kVersion01,
                                                sim::Px720Options options = {});
  // The default image file beside the program, carrying `version`.
  std::string write_default_image(const Version& version = kVersion02);
  void write_config(const std::string& text);
  std::string program_folder() const;

  // Constructs the dialog and runs its initialisation.
  CKestrelDlg& start(KestrelSettings settings = {});
  // Delivers waiting device notifications the way the window would.
  void deliver_notifications();

  bool update_enabled() const { return window_.is_item_enabled(1001); }
  std::wstring text(int id) const { return window_.item_text(id); }

  testing_support::TempFolder folder_;
  platform::clock::VirtualClock clock_;
  sim::UsbBus bus_;
  std::shared_ptr<platform::devnotify::QueueSource> notifications_;
  std::vector<std::string> started_;
  ui::MemoryDialogWindow window_;
  std::unique_ptr<platform::trace::Capture> trace_;
  std::unique_ptr<CKestrelDlg> dialog_;
  platform::registry::Registry registry_{":memory:"};

 private:
  platform::registry::ScopedRegistry registry_scope_{registry_};
  platform::clock::ScopedClock clock_scope_;
  platform::usb::ScopedBackend usb_scope_;
  platform::devnotify::ScopedSource notify_scope_;
  platform::files::ScopedProcessHooks process_hooks_;
};

}  // namespace app::testing
