#include "app/qt/about_box.h"

#include <QDialog>
#include <QPushButton>

#include "app/qt/dialog_builder.h"
#include "app/qt/kestrel_icon.h"

namespace kestrel::qt {

const DialogTemplate& about_template() {
  static const DialogTemplate kTemplate{
      QStringLiteral("About PX9306 FWUpdate"),
      QSize(170, 62),
      QStringLiteral("MS Shell Dlg"),
      8,
      {
          {0, ControlKind::kIcon, {}, QRect(14, 14, 21, 20)},
          {0, ControlKind::kLabel, QStringLiteral("PX9306 FWUpdate, Version 1.0"),
           QRect(42, 14, 114, 8)},
          {0, ControlKind::kLabel, QStringLiteral("Copyright (C) 2014"), QRect(42, 26, 114, 8)},
          {kAboutOkId, ControlKind::kDefaultPushButton, QStringLiteral("OK"),
           QRect(113, 41, 50, 14)},
      }};
  return kTemplate;
}

void show_about_box(QWidget* parent) {
  QDialog box(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint);
  build_dialog(box, about_template());
  box.setWindowIcon(kestrel_icon());
  auto* ok = static_cast<QPushButton*>(find_control(box, kAboutOkId));
  QObject::connect(ok, &QPushButton::clicked, &box, &QDialog::accept);
  box.exec();
}

}  // namespace kestrel::qt
