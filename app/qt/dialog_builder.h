#pragma once
// Creates the Qt widgets of a dialog template inside a dialog.

#include <QDialog>
#include <QWidget>

#include "app/qt/dialog_template.h"

namespace kestrel::qt {

// Property that carries a control's id, so tests and the layer find it.
inline constexpr const char* kControlIdProperty = "kestrel_control_id";

// Sets the dialog's caption, font and fixed size, then makes every control.
void build_dialog(QDialog& dialog, const DialogTemplate& dialog_template);

// The control with that id, or null.
QWidget* find_control(const QWidget& dialog, int id);

}  // namespace kestrel::qt
