/*
 * Starts the optional simulation, then runs the update dialog modally in the front end's window.
 */
#include "app/kestrel_app.h"

#include <memory>
#include <string>

#include "app/kestrel_dlg.h"
#include "app/kestrel_texts.h"
#include "app/simulation_session.h"
#include "platform/text/text.h"
#include "platform/trace/trace.h"

namespace app {

CKestrelApp::CKestrelApp(ui::DialogWindow& window, KestrelSettings settings)
    : window_(window), settings_(std::move(settings)) {}

bool CKestrelApp::InitInstance() {
  // With QRT_SIMULATE the dialog runs against the simulated machine.
  std::string error;
  // The session lives until InitInstance returns, so it spans the whole modal run; a non-empty
  // error is shown and the dialog never opens.
  std::unique_ptr<SimulationSession> simulation = SimulationSession::start(error);
  if (!error.empty()) {
    window_.message_box(platform::text::widen(error), kAppName);
    return false;
  }
  CKestrelDlg dialog(window_, settings_);
  dialog.DoModal();
  return false;
}

}  // namespace app
