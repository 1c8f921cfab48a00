#pragma once
// Creates the Qt widgets of a dialog template inside a dialog.

#include <QDialog>
#include <QIcon>
#include <QWidget>

#include "app/dialog_template.h"

namespace kestrel::qt {

// Property that carries a control's id, so the layer and tests find it.
inline constexpr const char* kControlIdProperty = "kestrel_control_id";

// Sets the dialog's caption, font and fixed size, then makes every control
// at its place. Static icon controls show `icon`.
void build_dialog(QDialog& dialog, const app::DialogTemplate& dialog_template, const QIcon& icon);

// The control with that id, or null (also for the unaddressed statics).
QWidget* find_control(const QWidget& dialog, int id);

}  // namespace kestrel::qt
