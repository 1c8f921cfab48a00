#pragma once
// The application object: runs the update dialog modally in the window a
// front end provides.

#include "app/kestrel_settings.h"
#include "app/ui/dialog_window.h"

namespace app {

class CKestrelApp {
 public:
  CKestrelApp(ui::DialogWindow& window, KestrelSettings settings = {});

  // Runs the dialog to its end. Returns false, as no message loop follows.
  bool InitInstance();

 private:
  ui::DialogWindow& window_;
  KestrelSettings settings_;
};

}  // namespace app
