#pragma once
// The About box (template 100), opened from the system menu.

#include <QWidget>

namespace kestrel::qt {

// Runs the box modally over the parent until OK, Escape or its close
// button ends it.
void show_about_box(QWidget* parent);

}  // namespace kestrel::qt
