#pragma once
// The dialog on a window of memory, in a simulated host of its own.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/kestrel_dlg.h"
#include "app/ui/memory_dialog_window.h"
#include "platform/trace/trace.h"
#include "tests/app/simulated_host.h"

namespace app::testing {

class KestrelFixture : public ::testing::Test, public SimulatedHost {
 protected:
  KestrelFixture();
  ~KestrelFixture() override;

  // Constructs the dialog and runs its initialisation.
  CKestrelDlg& start(KestrelSettings settings = {});
  // Delivers waiting device notifications the way the window would.
  void deliver_notifications();

  bool update_enabled() const { return window_.is_item_enabled(1001); }
  std::wstring text(int id) const { return window_.item_text(id); }

  ui::MemoryDialogWindow window_;
  std::unique_ptr<platform::trace::Capture> trace_;
  std::unique_ptr<CKestrelDlg> dialog_;
};

}  // namespace app::testing
