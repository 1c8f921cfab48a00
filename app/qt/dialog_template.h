#pragma once
// A dialog template as data: caption, size and font, and every control with
// its id, kind, initial text and place in dialog units.

#include <QRect>
#include <QSize>
#include <QString>
#include <vector>

namespace kestrel::qt {

enum class ControlKind {
  kLabel,
  kCentredLabel,
  kPushButton,
  kDefaultPushButton,
  kReadOnlyEdit,
  kProgressBar,
  kDropDownList,
  kIcon,
};

struct ControlTemplate {
  int id = 0;  // 0 for static controls nobody addresses
  ControlKind kind = ControlKind::kLabel;
  QString text;
  QRect rect;  // dialog units
  bool enabled = true;
};

struct DialogTemplate {
  QString caption;
  QSize size;  // dialog units
  QString font_face;
  int font_points = 8;
  std::vector<ControlTemplate> controls;
};

}  // namespace kestrel::qt
