/*
 * Shows the About box: builds a modal dialog from the About template with the application icon,
 * connects its OK button to accept, and blocks in exec until the box closes.
 */
#include "app/qt/about_box.h"

#include <QDialog>
#include <QPushButton>

#include "app/dialog_template.h"
#include "app/kestrel_ids.h"
#include "app/qt/dialog_builder.h"
#include "app/qt/kestrel_icon.h"

namespace kestrel::qt {

void show_about_box(QWidget* parent) {
  QDialog box(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint);
  const QIcon icon = kestrel_icon();
  build_dialog(box, app::about_dialog_template(), icon);
  box.setWindowIcon(icon);
  auto* ok = static_cast<QPushButton*>(find_control(box, app::IDOK));
  QObject::connect(ok, &QPushButton::clicked, &box, &QDialog::accept);
  box.exec();
}

}  // namespace kestrel::qt
