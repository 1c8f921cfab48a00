/*
 * Handles the dialog's window events: setting up controls, icons, the USB watch and the language
 * at start, routing commands, painting the minimized icon, and closing. Closing is refused while
 * an update runs and, after a finished update, starts the program's own uninstaller. Log lines
 * from DebugLog and from the workflow both end in log, which keeps the last one.
 */
#include "app/kestrel_dlg.h"

#include <cstdarg>
#include <filesystem>

#include "app/component_objects.h"
#include "app/ini_file.h"
#include "app/kestrel_ids.h"
#include "app/kestrel_texts.h"
#include "platform/devnotify/devnotify.h"
#include "platform/files/files.h"
#include "platform/files/process.h"
#include "platform/text/text.h"
#include "platform/trace/trace.h"
#include "usbflash/spi_command_table.h"

namespace app {
namespace {

constexpr intptr_t IDCANCEL = 2;

}  // namespace

CKestrelDlg::CKestrelDlg(ui::DialogWindow& window, KestrelSettings settings)
    : window_(window), settings_(std::move(settings)) {
  m_hIcon = window_.load_icon(IDR_MAINFRAME);
}

CKestrelDlg::~CKestrelDlg() = default;

intptr_t CKestrelDlg::DoModal() {
  return window_.run_modal(*this);
}

bool CKestrelDlg::OnInitDialog() {
  window_.set_progress_range(IDC_PROGRESS, kProgressMin, kProgressMax);
  window_.set_progress_pos(IDC_PROGRESS, kProgressMin);

  std::wstring about = kAboutMenuText;
  if (!about.empty()) {
    window_.append_system_menu_separator();
    window_.append_system_menu_item(IDM_ABOUTBOX, about);
  }
  window_.set_icon(m_hIcon, true);
  window_.set_icon(m_hIcon, false);

  CreateComponentObjects();
  RegisterUsbNotification();
  DebugLog(kLogApStart, kAppBuildDate);

  m_bUpdateDone = 0;
  UpdateFWVersion = 0;
  workflow_.ForgetVersion();

  m_szDrive.clear();  // no drives on this system
  m_szDir = ProgramFolder();

  {
    // The folder must be set before this line, since the language file's path is built from it.
    CIniFile ini(program_folder() + kConfigFileName);
    LoadLanguage(ini);
  }
  window_.set_window_text(kWindowCaption);

  DetectDevice();

  // An image given by the front end wins, then FindDefaultImage's result, then the default name
  // beside the program. value_or evaluates its argument first, so FindDefaultImage runs in every
  // case. The file is taken only when it exists and no path is set yet.
  std::wstring image = settings_.image_path.value_or(
      FindDefaultImage(program_folder()).value_or(program_folder() + kDefaultImageName));
  if (platform::files::file_exists(platform::text::narrow(image)) && m_strFirmwarePath.empty()) {
    m_strFirmwarePath = image;
    platform::trace::debug(m_strFirmwarePath);
    window_.set_item_text(IDC_FW_PATH, m_strFirmwarePath);
    ShowFileVersion();
  }

  // The list row and m_SetSPI_Idx both start at 0, so the shown flash type and the stored index
  // agree.
  window_.reset_list(IDC_FLASH_TYPE);
  for (const char* name : usbflash::kFlashTypeNames)
    window_.add_list_string(IDC_FLASH_TYPE, platform::text::widen(name));
  window_.set_list_selection(IDC_FLASH_TYPE, 0);
  m_SetSPI_Idx = 0;
  return true;
}

bool CKestrelDlg::OnCommand(int control_id, ui::CommandCode code) {
  if (control_id == IDC_UPDATE_NOW && code == ui::CommandCode::kButtonClicked) {
    OnBnClickedUpdateNow();
    return true;
  }
  if (control_id == IDC_REFRESH && code == ui::CommandCode::kButtonClicked) {
    OnBnClickedRefresh();
    return true;
  }
  if (control_id == IDC_FLASH_TYPE && code == ui::CommandCode::kSelectionChange) {
    OnCbnSelchangeFlashType();
    return true;
  }
  return false;
}

void CKestrelDlg::OnSysCommand(uint32_t command, intptr_t lparam) {
  // Compares with the low four bits masked off, so the About item matches whatever the system puts
  // there.
  if ((command & kSystemCommandMask) == IDM_ABOUTBOX)
    window_.show_about_box();
  else
    window_.default_system_command(command, lparam);
}

void CKestrelDlg::OnPaint() {
  if (!window_.is_minimized()) {
    window_.paint_default();
    return;
  }
  window_.erase_icon_background();
  ui::Size client = window_.client_size();
  ui::Size icon = window_.system_icon_size();
  // Centres the icon, rounding up the odd pixel: a client 35 wide and an icon 32 wide give x = (35
  // - 32 + 1) / 2 = 2.
  window_.draw_icon((client.cx - icon.cx + 1) / 2, (client.cy - icon.cy + 1) / 2, m_hIcon);
}

ui::IconHandle CKestrelDlg::OnQueryDragIcon() {
  return m_hIcon;
}

void CKestrelDlg::OnClose() {
  // A controller whose flash is cut off mid-write keeps no working firmware.
  if (updating_) {
    window_.message_box(kMsgCloseRefusedUpdating, kAppName);
    return;
  }
  // The uninstaller starts only after the dialog is ended, and only when m_bUpdateDone is 1.
  window_.end_dialog(IDCANCEL);
  if (m_bUpdateDone == 1)
    StartUninstaller();
}

void CKestrelDlg::StartUninstaller() {
  // Only the uninstaller of our own installation, by its full path: a
  // program of that name found anywhere else must never run.
  if (m_szDir.empty())
    return;
  std::string path = platform::text::narrow(program_folder()) + kUninstallerName;
  if (platform::files::file_exists(path))
    platform::files::start_process(path);
}

void CKestrelDlg::DebugLog(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::wstring line = platform::trace::vformat(format, args);
  va_end(args);
  log(line);
}

void CKestrelDlg::log(std::wstring_view line) {
  // Keeps at most kMaxLogLength (255) characters; a longer line is cut before it is traced too.
  m_strLastLog = line.substr(0, kMaxLogLength);
  platform::trace::debug(std::wstring_view(m_strLastLog));
}

std::wstring CKestrelDlg::program_folder() const {
  return m_szDrive + m_szDir;
}

void CKestrelDlg::RegisterUsbNotification() {
  device_monitor_ = platform::devnotify::register_usb_device_notification();
  // Without a monitor nothing is watched, so arrivals and removals reach the dialog only through
  // Refresh.
  if (!device_monitor_) {
    window_.message_box(kMsgCantRegisterNotification, kAppName);
    return;
  }
  window_.watch_readable(device_monitor_->fd(), [this] {
    // The monitor may be gone by the time the descriptor becomes readable; otherwise each pending
    // event is passed on in order.
    if (!device_monitor_)
      return;
    for (const platform::devnotify::Event& event : device_monitor_->read_pending())
      OnDeviceChange(event.code, event.data);
  });
}

}  // namespace app
