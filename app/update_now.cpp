// "UpdateNow" and the flash type list that chooses the flash chip's command
// set. The update runs away from the dialog's thread, so the window keeps
// painting and shows how far it has come.

#include <memory>
#include <string>

#include "app/kestrel_dlg.h"
#include "app/kestrel_ids.h"
#include "app/kestrel_texts.h"
#include "app/update_progress.h"
#include "platform/text/text.h"
#include "platform/trace/trace.h"
#include "usbflash/spi_command_table.h"

namespace app {

// Writes straight to the window, so it must run on the dialog's thread.
void CKestrelDlg::SetProgress(int position) {
  window_.set_progress_pos(IDC_PROGRESS, position);
}

void CKestrelDlg::ShowUpdateStatus(const char* phase, int percent) {
  // For "programming" at 50 this shows L"programming 50 %".
  window_.set_item_text(IDC_UPDATE_STATUS,
                        platform::text::widen(phase) + L" " + std::to_wstring(percent) + L" %");
}

void CKestrelDlg::progress_step(int position) {
  // Progress steps come from the update thread, so they are posted to the dialog's thread; every
  // step below kProgressMax also resets the status to waiting at 0 %.
  window_.post([this, position] {
    SetProgress(position);
    if (position < kProgressMax)
      ShowUpdateStatus(kPhaseWaiting, 0);
  });
}

void CKestrelDlg::progress(usbflash::DownloadPhase phase, uint32_t done, uint32_t total) {
  // The view is computed on the calling thread and copied into the task; its phase points to
  // string literals, so the pointer stays valid.
  const ProgressView view = ViewOfDownload(phase, done, total, true);
  window_.post([this, view] { ShowUpdateStatus(view.phase, view.percent); });
}

void CKestrelDlg::EnableDeviceControls(bool enabled) {
  window_.enable_item(IDC_REFRESH, enabled);
  window_.enable_item(IDC_FLASH_TYPE, enabled);
}

void CKestrelDlg::OnBnClickedUpdateNow() {
  // A second click while an update runs is ignored.
  if (updating_)
    return;
  updating_ = true;
  window_.enable_item(IDC_UPDATE_NOW, false);
  EnableDeviceControls(false);
  auto outcome = std::make_shared<UpdateOutcome>();
  // The path and flash type are copied now, so later changes in the dialog do not reach the
  // running update; the shared outcome carries the worker's result to the completion task.
  window_.run_in_background(
      [this, outcome, path = m_strFirmwarePath, spi_type = m_SetSPI_Idx] {
        *outcome = workflow_.RunUpdate(path, spi_type);
      },
      [this, outcome] { FinishUpdate(*outcome); });
}

void CKestrelDlg::FinishUpdate(UpdateOutcome outcome) {
  updating_ = false;
  window_.set_item_text(IDC_UPDATE_STATUS, L"");
  EnableDeviceControls(true);
  window_.enable_item(IDC_UPDATE_NOW, false);
  // A result of 1 from the download is success.
  if (outcome.result == 1) {
    window_.message_box(kMsgUpdateOk, kAppName);
    m_bUpdateDone = 1;
  } else {
    window_.message_box(kMsgUpdateFail, kAppName);
  }
  std::vector<std::pair<uint32_t, uintptr_t>> waiting;
  // Device changes held back during the update are replayed now; swapping them out first means the
  // loop walks a list that OnDeviceChange cannot change.
  waiting.swap(deferred_device_changes_);
  for (const auto& [event, data] : waiting)
    OnDeviceChange(event, data);
}

void CKestrelDlg::OnCbnSelchangeFlashType() {
  int selection = window_.list_selection(IDC_FLASH_TYPE);
  // A selection of -1 or beyond the known flash types keeps the previous index, which is traced
  // either way.
  if (selection >= 0 && selection < static_cast<int>(usbflash::kFlashTypeNames.size()))
    m_SetSPI_Idx = static_cast<uint8_t>(selection);
  platform::trace::debugf(kTraceSpiIdx, m_SetSPI_Idx);
}

}  // namespace app
