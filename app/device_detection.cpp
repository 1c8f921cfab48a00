// Detection of the controller, the versions shown and the rule that offers
// "UpdateNow".

#include <algorithm>

#include "app/kestrel_dlg.h"
#include "app/kestrel_ids.h"
#include "app/kestrel_texts.h"
#include "app/version_text.h"
#include "common/px720/image_layout.h"
#include "common/px720/protocol.h"

namespace app {

// Turns "UpdateNow" off before asking the workflow, so only a later GetTheBinFileVersion can turn
// it back on; when the controller gave no version answer, the current-version text keeps what it
// showed before.
int CKestrelDlg::DetectDevice() {
  window_.enable_item(IDC_UPDATE_NOW, false);
  int found = workflow_.DetectDevice();
  if (workflow_.version_answered())
    window_.set_item_text(IDC_CUR_VERSION, workflow_.current_version());
  return found;
}

void CKestrelDlg::ShowFileVersion() {
  uint8_t version[4];
  GetTheBinFileVersion(version);
  // GetTheBinFileVersion fills the array even when the file could not be read, so the mark in byte
  // 0 decides; UpdateFWVersion then keeps its earlier value.
  if (version[0] == px720::kNoVersionMark) {
    window_.set_item_text(IDC_NEW_VERSION, kTextNotAvailable);
    return;
  }
  window_.set_item_text(IDC_NEW_VERSION, VersionText(version));
  UpdateFWVersion = PackBcdVersion(version);
  DebugLog(kLogUpdateFwVersion, UpdateFWVersion);
}

void CKestrelDlg::GetTheBinFileVersion(uint8_t version[4]) {
  usbflash::ImageVersionRead read = workflow_.ReadImageVersion(m_strFirmwarePath);
  std::copy(read.version.begin(), read.version.end(), version);
  // On any other status the button stays as it was, which after DetectDevice means off.
  if (read.status == usbflash::ImageVersionRead::Status::kRead)
    window_.enable_item(IDC_UPDATE_NOW, workflow_.UpdateOffered(read.version));
}

void CKestrelDlg::OnBnClickedRefresh() {
  if (DetectDevice() == 1) {
    uint8_t version[4];
    GetTheBinFileVersion(version);
  }
}

}  // namespace app
