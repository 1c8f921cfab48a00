#pragma once
// The About box (template 100), opened from the system menu.

#include <QWidget>

#include "app/qt/dialog_template.h"

namespace kestrel::qt {

inline constexpr int kAboutOkId = 1;

const DialogTemplate& about_template();

// Runs the box modally over the parent until OK or Escape closes it.
void show_about_box(QWidget* parent);

}  // namespace kestrel::qt
