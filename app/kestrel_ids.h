#pragma once
// Resource and control identifiers of the update dialog.

#include <cstdint>

namespace app {

// Dialog templates.
inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDD_KESTREL_DIALOG = 102;

// Resources.
inline constexpr int IDS_ABOUTBOX = 101;
inline constexpr int IDR_MAINFRAME = 128;  // application icon

// Controls of the main dialog.
inline constexpr int IDC_PROGRESS = 1000;
inline constexpr int IDC_UPDATE_NOW = 1001;
inline constexpr int IDC_FW_PATH = 1002;
inline constexpr int IDC_NEW_VERSION = 1004;
inline constexpr int IDC_CUR_VERSION = 1005;
inline constexpr int IDC_CUR_VERSION_CAPTION = 1007;
inline constexpr int IDC_NEW_VERSION_CAPTION = 1008;
inline constexpr int IDC_FW_PATH_CAPTION = 1009;
inline constexpr int IDC_REFRESH = 1010;
inline constexpr int IDC_FLASH_TYPE = 1012;
inline constexpr int IDC_DOTS = 1013;
inline constexpr int IDC_UPDATE_STATUS = 1014;  // phase and share done while an update runs
inline constexpr int IDC_STATIC = -1;           // labels nobody addresses
inline constexpr int IDOK = 1;

// System menu command of the About item; the low four bits belong to the system.
inline constexpr uint32_t IDM_ABOUTBOX = 0x0010;
inline constexpr uint32_t kSystemCommandMask = 0xFFF0;

// Progress bar range.
inline constexpr int kProgressMin = 0;
inline constexpr int kProgressMax = 200;

}  // namespace app
