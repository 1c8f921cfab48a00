#pragma once
// The dialog templates: every control with its id, kind, initial text,
// position and size in dialog units and initial state. Front ends lay out
// their windows from these tables.

#include <span>

namespace app {

enum class ControlKind {
  kLabel,          // left-aligned static text
  kCenteredLabel,  // centred static text
  kPushButton,
  kDefaultPushButton,
  kReadOnlyEdit,  // read-only, scrolls horizontally
  kProgressBar,
  kDropDownList,  // drop-down list without an edit field
  kIcon,          // static icon; `text` unused, `icon` holds the resource
};

struct ControlTemplate {
  int id;
  ControlKind kind;
  const wchar_t* text;
  int x, y, cx, cy;  // dialog units
  bool disabled = false;
  int icon = 0;  // resource id for kIcon
};

struct DialogTemplate {
  int id;
  const wchar_t* caption;
  int cx, cy;  // dialog units
  const wchar_t* font_face;
  int font_points;
  bool system_menu;
  bool minimize_box;
  bool maximize_box;
  std::span<const ControlTemplate> controls;
};

const DialogTemplate& main_dialog_template();   // template 102
const DialogTemplate& about_dialog_template();  // template 100

// The control with that id in the template, or nullptr.
const ControlTemplate* find_control(const DialogTemplate& dialog, int id);

}  // namespace app
