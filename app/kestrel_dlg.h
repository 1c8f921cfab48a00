#pragma once
// The update dialog: shows the controller's and the image file's firmware
// versions, offers the update when they differ, runs it, and follows USB
// devices coming and going. The work itself is the UpdateWorkflow's; the
// dialog drives it and shows what it reports.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/kestrel_settings.h"
#include "app/ui/dialog_window.h"
#include "app/update_workflow.h"

namespace platform::devnotify {
class Monitor;
}

namespace app {

class CIniFile;

class CKestrelDlg final : public ui::DialogHandler, private WorkflowEvents {
 public:
  static constexpr size_t kMaxLogLength = 255;

  CKestrelDlg(ui::DialogWindow& window, KestrelSettings settings = {});
  ~CKestrelDlg();
  CKestrelDlg(const CKestrelDlg&) = delete;
  CKestrelDlg& operator=(const CKestrelDlg&) = delete;

  intptr_t DoModal();

  // Events.
  bool OnInitDialog() override;
  bool OnCommand(int control_id, ui::CommandCode code) override;
  void OnSysCommand(uint32_t command, intptr_t lparam) override;
  void OnPaint() override;
  ui::IconHandle OnQueryDragIcon() override;
  void OnClose() override;
  bool OnDeviceChange(uint32_t event, uintptr_t data) override;

  void OnBnClickedRefresh();
  void OnBnClickedUpdateNow();
  void OnCbnSelchangeFlashType();

  // Operations.
  void DebugLog(const wchar_t* format, ...);
  void LoadLanguage(const CIniFile& ini);
  int DetectDevice();
  void ShowFileVersion();
  // Reads the image file's version into version[0..3] (version[0] == 0xFF:
  // none) and, when the file could be read, applies the availability rule of
  // "UpdateNow".
  void GetTheBinFileVersion(uint8_t version[4]);
  void RegisterUsbNotification();

  // State, readable by front ends and tests.
  const std::wstring& firmware_path() const { return m_strFirmwarePath; }
  const std::wstring& current_version() const { return workflow_.current_version(); }
  const std::wstring& last_log() const { return m_strLastLog; }
  const std::wstring& language() const { return m_strLanguage; }
  const uint8_t* spi_version() const { return workflow_.spi_version(); }
  uint32_t update_fw_version() const { return UpdateFWVersion; }
  bool device_present() const { return workflow_.device_present(); }
  uint8_t spi_index() const { return m_SetSPI_Idx; }
  bool update_done() const { return m_bUpdateDone != 0; }
  std::wstring program_folder() const;  // drive + folder, ending in a separator

 private:
  // What the workflow reports; the update's steps come from its own thread.
  void log(std::wstring_view line) override;
  void progress_step(int position) override;
  void progress(usbflash::DownloadPhase phase, uint32_t done, uint32_t total) override;

  void SetProgress(int position);
  void ShowUpdateStatus(const char* phase, int percent);
  // Back on the dialog's thread once the update's work is done.
  void FinishUpdate(UpdateOutcome outcome);
  // The controls that start device work, off while an update runs.
  void EnableDeviceControls(bool enabled);
  void StartUninstaller();

  ui::DialogWindow& window_;
  KestrelSettings settings_;
  std::unique_ptr<platform::devnotify::Monitor> device_monitor_;
  UpdateWorkflow workflow_{*this};

  std::wstring m_strFirmwarePath;
  // Drive and folder of the program; kept whole, however long the path.
  std::wstring m_szDrive;
  std::wstring m_szDir;
  uint32_t UpdateFWVersion = 0;
  uint8_t m_SetSPI_Idx = 0;
  uint32_t m_bUpdateDone = 0;
  std::wstring m_strLastLog;
  std::wstring m_strLanguage;
  ui::IconHandle m_hIcon = 0;
  // An update runs, from the click on "UpdateNow" to its message box.
  bool updating_ = false;
  // Device notifications that came while an update ran, handled after it.
  std::vector<std::pair<uint32_t, uintptr_t>> deferred_device_changes_;
};

}  // namespace app
