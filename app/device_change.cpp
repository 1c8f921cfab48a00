// Following USB devices as they come and go.

#include "app/kestrel_dlg.h"
#include "app/kestrel_ids.h"
#include "app/kestrel_texts.h"
#include "platform/devnotify/devnotify.h"
#include "platform/trace/trace.h"

namespace app {

bool CKestrelDlg::OnDeviceChange(uint32_t event, uintptr_t data) {
  // The update owns the controller until it ends; the dialog catches up then.
  if (updating_) {
    deferred_device_changes_.emplace_back(event, data);
    return true;
  }
  platform::trace::debugf(kTraceDeviceChange, event, static_cast<unsigned>(data));
  if (event == platform::devnotify::kDeviceArrival) {
    if (DetectDevice() == 1) {
      uint8_t version[4];
      GetTheBinFileVersion(version);
    }
  } else if (event == platform::devnotify::kDeviceRemoveComplete) {
    workflow_.ForgetVersion();
    window_.enable_item(IDC_UPDATE_NOW, false);
    window_.set_item_text(IDC_CUR_VERSION, kTextNotAvailable);
    window_.set_progress_range(IDC_PROGRESS, kProgressMin, kProgressMax);
    window_.set_progress_pos(IDC_PROGRESS, kProgressMin);
  }
  return true;
}

}  // namespace app
