// "UpdateNow" and the flash type list that chooses the flash chip's command
// set.

#include "app/kestrel_dlg.h"
#include "app/kestrel_ids.h"
#include "app/kestrel_texts.h"
#include "platform/trace/trace.h"
#include "usbflash/spi_command_table.h"

namespace app {

void CKestrelDlg::SetProgress(int position) {
  window_.set_progress_pos(IDC_PROGRESS, position);
}

void CKestrelDlg::progress_step(int position) {
  SetProgress(position);
}

void CKestrelDlg::OnBnClickedUpdateNow() {
  UpdateOutcome outcome = workflow_.RunUpdate(m_strFirmwarePath, m_SetSPI_Idx);
  window_.enable_item(IDC_UPDATE_NOW, false);
  if (outcome.result == 1) {
    window_.message_box(kMsgUpdateOk, kAppName);
    m_bUpdateDone = 1;
  } else {
    window_.message_box(kMsgUpdateFail, kAppName);
  }
}

void CKestrelDlg::OnCbnSelchangeFlashType() {
  int selection = window_.list_selection(IDC_FLASH_TYPE);
  if (selection >= 0 && selection < static_cast<int>(usbflash::kFlashTypeNames.size()))
    m_SetSPI_Idx = static_cast<uint8_t>(selection);
  platform::trace::debugf(kTraceSpiIdx, m_SetSPI_Idx);
}

}  // namespace app
