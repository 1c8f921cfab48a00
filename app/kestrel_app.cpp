#include "app/kestrel_app.h"

#include "app/kestrel_dlg.h"

namespace app {

CKestrelApp::CKestrelApp(ui::DialogWindow& window, KestrelSettings settings)
    : window_(window), settings_(std::move(settings)) {}

bool CKestrelApp::InitInstance() {
  CKestrelDlg dialog(window_, settings_);
  dialog.DoModal();
  return false;
}

}  // namespace app
