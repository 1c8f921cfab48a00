#include "app/qt/dialog_builder.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "app/qt/dialog_units.h"
#include "app/qt/kestrel_icon.h"

namespace kestrel::qt {
namespace {

// Static icon controls show the large system icon whatever their size.
constexpr int kIconPixels = 32;

QWidget* make_widget(const ControlTemplate& control, QDialog& dialog) {
  switch (control.kind) {
    case ControlKind::kLabel:
    case ControlKind::kCentredLabel: {
      auto* label = new QLabel(control.text, &dialog);
      label->setAlignment(
          (control.kind == ControlKind::kCentredLabel ? Qt::AlignHCenter : Qt::AlignLeft) |
          Qt::AlignTop);
      label->setTextFormat(Qt::PlainText);
      return label;
    }
    case ControlKind::kPushButton:
    case ControlKind::kDefaultPushButton: {
      auto* button = new QPushButton(control.text, &dialog);
      button->setDefault(control.kind == ControlKind::kDefaultPushButton);
      button->setAutoDefault(false);
      return button;
    }
    case ControlKind::kReadOnlyEdit: {
      auto* edit = new QLineEdit(control.text, &dialog);
      edit->setReadOnly(true);
      return edit;
    }
    case ControlKind::kProgressBar: {
      auto* bar = new QProgressBar(&dialog);
      bar->setTextVisible(false);
      return bar;
    }
    case ControlKind::kDropDownList:
      return new QComboBox(&dialog);
    case ControlKind::kIcon: {
      auto* label = new QLabel(&dialog);
      label->setPixmap(kestrel_icon().pixmap(kIconPixels, kIconPixels));
      return label;
    }
  }
  return nullptr;
}

// A drop-down list's template height includes its open list; closed, the
// control is as tall as its font makes it.
QRect place(const ControlTemplate& control, QWidget& widget, DialogBaseUnits base) {
  QRect rect = to_pixels(control.rect, base);
  if (control.kind == ControlKind::kDropDownList) {
    rect.setHeight(widget.sizeHint().height());
  } else if (control.kind == ControlKind::kIcon) {
    rect.setSize(QSize(kIconPixels, kIconPixels));
  }
  return rect;
}

}  // namespace

void build_dialog(QDialog& dialog, const DialogTemplate& dialog_template) {
  dialog.setWindowTitle(dialog_template.caption);
  dialog.setFont(dialog_font(dialog_template.font_face, dialog_template.font_points));
  const DialogBaseUnits base = base_units_of(dialog.font());
  dialog.setFixedSize(to_pixels(dialog_template.size, base));
  for (const ControlTemplate& control : dialog_template.controls) {
    QWidget* widget = make_widget(control, dialog);
    widget->setProperty(kControlIdProperty, control.id);
    if (control.id != 0) {
      widget->setObjectName(QString::number(control.id));
    }
    widget->setEnabled(control.enabled);
    widget->setGeometry(place(control, *widget, base));
  }
}

QWidget* find_control(const QWidget& dialog, int id) {
  if (id == 0) {
    return nullptr;
  }
  for (QWidget* child : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (child->property(kControlIdProperty).toInt() == id) {
      return child;
    }
  }
  return nullptr;
}

}  // namespace kestrel::qt
