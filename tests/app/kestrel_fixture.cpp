/*
 * Builds CKestrelDlg against the fixture's in-memory window, creates the trace capture with the
 * fixture, and hands waiting device notifications to the dialog.
 */
#include "tests/app/kestrel_fixture.h"

namespace app::testing {

KestrelFixture::KestrelFixture() : trace_(std::make_unique<platform::trace::Capture>()) {}

KestrelFixture::~KestrelFixture() {
  // The scoped hooks are declared after dialog_ and so are destroyed before it; resetting the
  // dialog here destroys it while they still exist.
  dialog_.reset();
}

CKestrelDlg& KestrelFixture::start(KestrelSettings settings) {
  dialog_ = std::make_unique<CKestrelDlg>(window_, std::move(settings));
  dialog_->DoModal();
  return *dialog_;
}

void KestrelFixture::deliver_notifications() {
  for (const auto& watch : window_.watches())
    watch.on_readable();
}

}  // namespace app::testing
