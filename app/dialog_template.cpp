/*
 * Holds the two dialogs' layouts as constant tables and hands them out by reference. Front ends
 * read each control's id, kind, text, place and size from them, and find_control looks one control
 * up by id.
 */
#include "app/dialog_template.h"

#include "app/kestrel_ids.h"
#include "app/kestrel_texts.h"

namespace app {
namespace {

constexpr ControlTemplate kMainControls[] = {
    {IDC_CUR_VERSION_CAPTION, ControlKind::kLabel, L"Current Version:", 7, 16, 56, 8},
    {IDC_CUR_VERSION, ControlKind::kCenteredLabel, kTextNotAvailable, 68, 16, 64, 8},
    {IDC_REFRESH, ControlKind::kPushButton, kTextRefresh, 140, 13, 30, 14},
    {IDC_NEW_VERSION_CAPTION, ControlKind::kLabel, L"New Version:", 181, 16, 43, 8},
    {IDC_NEW_VERSION, ControlKind::kCenteredLabel, kTextNotAvailable, 230, 16, 55, 8},
    {IDC_DOTS, ControlKind::kCenteredLabel, L"...", 106, 28, 97, 8},
    {IDC_FW_PATH_CAPTION, ControlKind::kLabel, L"New FW Path", 5, 42, 44, 8},
    {IDC_FW_PATH, ControlKind::kReadOnlyEdit, L"", 53, 40, 220, 14},
    {IDC_PROGRESS, ControlKind::kProgressBar, L"", 16, 69, 235, 14},
    {IDC_UPDATE_NOW, ControlKind::kPushButton, kTextUpdateNow, 259, 69, 50, 14, true},
    {IDC_UPDATE_STATUS, ControlKind::kLabel, L"", 16, 88, 235, 8},
    {IDC_STATIC, ControlKind::kLabel, L"Flash Type: ", 16, 112, 40, 8},
    {IDC_FLASH_TYPE, ControlKind::kDropDownList, L"", 55, 110, 63, 30},
};

constexpr ControlTemplate kAboutControls[] = {
    {IDC_STATIC, ControlKind::kIcon, L"", 14, 14, 21, 20, false, IDR_MAINFRAME},
    {IDC_STATIC, ControlKind::kLabel, L"PX9306 FWUpdate, Version 1.0", 42, 14, 114, 8},
    {IDC_STATIC, ControlKind::kLabel, kAboutVersionLine, 42, 26, 114, 8},
    {IDOK, ControlKind::kDefaultPushButton, L"OK", 113, 41, 50, 14},
};

// Both dialogs have a system menu and neither a minimize nor a maximize box; their controls spans
// point into the tables above.
constexpr DialogTemplate kMainDialog = {
    IDD_KESTREL_DIALOG, L"PX720 FW Update Tool", 311, 130, L"MS Shell Dlg", 8, true, false, false,
    kMainControls};

constexpr DialogTemplate kAboutDialog = {
    IDD_ABOUTBOX,  L"About PX9306 FWUpdate", 170, 62, L"MS Shell Dlg", 8, true, false, false,
    kAboutControls};

}  // namespace

const DialogTemplate& main_dialog_template() {
  return kMainDialog;
}

const DialogTemplate& about_dialog_template() {
  return kAboutDialog;
}

// A linear search in table order. IDC_STATIC is shared by several labels, so asking for it always
// yields nullptr rather than an arbitrary one of them.
const ControlTemplate* find_control(const DialogTemplate& dialog, int id) {
  for (const ControlTemplate& control : dialog.controls) {
    if (control.id == id && id != IDC_STATIC)
      return &control;
  }
  return nullptr;
}

}  // namespace app
