/*
 * Turns a dialog template into Qt child widgets of a dialog. build_dialog sets the caption and
 * font first, because the base units that convert every dialog-unit rectangle and the fixed size
 * to pixels are measured from that font. Each control widget carries its template id in a dynamic
 * property, which find_control later matches among the dialog's direct children.
 */
#include "app/qt/dialog_builder.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>

#include "app/kestrel_ids.h"
#include "app/qt/dialog_units.h"

namespace kestrel::qt {
namespace {

// Static icon controls show the large system icon whatever their size.
constexpr int kIconPixels = 32;

// Every widget is parented to the dialog, so Qt deletes it with the dialog; labels show plain
// text, never rich text.
QWidget* make_widget(const app::ControlTemplate& control, QDialog& dialog, const QIcon& icon) {
  const QString text = QString::fromWCharArray(control.text);
  switch (control.kind) {
    case app::ControlKind::kLabel:
    case app::ControlKind::kCenteredLabel: {
      auto* label = new QLabel(text, &dialog);
      const Qt::Alignment across =
          control.kind == app::ControlKind::kCenteredLabel ? Qt::AlignHCenter : Qt::AlignLeft;
      label->setAlignment(across | Qt::AlignTop);
      label->setTextFormat(Qt::PlainText);
      return label;
    }
    case app::ControlKind::kPushButton:
    case app::ControlKind::kDefaultPushButton: {
      auto* button = new QPushButton(text, &dialog);
      button->setDefault(control.kind == app::ControlKind::kDefaultPushButton);
      return button;
    }
    case app::ControlKind::kReadOnlyEdit: {
      auto* edit = new QLineEdit(text, &dialog);
      edit->setReadOnly(true);
      return edit;
    }
    case app::ControlKind::kProgressBar: {
      auto* bar = new QProgressBar(&dialog);
      bar->setTextVisible(false);
      // An empty bar is a trough, shaded unlike the white field of an edit box.
      QPalette palette = bar->palette();
      // Qt's darker(112) leaves the window colour at roughly 89 percent of its brightness for the
      // empty part of the bar.
      palette.setColor(QPalette::Base, palette.color(QPalette::Window).darker(112));
      bar->setPalette(palette);
      // The bar starts empty, at the low end of the shared progress range.
      bar->setRange(app::kProgressMin, app::kProgressMax);
      bar->setValue(app::kProgressMin);
      return bar;
    }
    case app::ControlKind::kDropDownList:
      return new QComboBox(&dialog);
    case app::ControlKind::kIcon: {
      auto* label = new QLabel(&dialog);
      label->setPixmap(icon.pixmap(kIconPixels, kIconPixels));
      return label;
    }
  }
  return nullptr;
}

// A drop-down list's template height includes its open list; closed, the
// control is as tall as its font makes it.
QRect place(const app::ControlTemplate& control, QWidget& widget, DialogBaseUnits base) {
  // For example, with base units 6 by 13, a control at x 7 and width 40 lands at pixel x 11 (7*6/4
  // = 10.5, rounded up) with width 60.
  QRect rect = to_pixels(QRect(control.x, control.y, control.cx, control.cy), base);
  if (control.kind == app::ControlKind::kDropDownList) {
    rect.setHeight(widget.sizeHint().height());
  } else if (control.kind == app::ControlKind::kIcon) {
    rect.setSize(QSize(kIconPixels, kIconPixels));
  }
  return rect;
}

}  // namespace

void build_dialog(QDialog& dialog, const app::DialogTemplate& dialog_template, const QIcon& icon) {
  dialog.setWindowTitle(QString::fromWCharArray(dialog_template.caption));
  dialog.setFont(
      dialog_font(QString::fromWCharArray(dialog_template.font_face), dialog_template.font_points));
  const DialogBaseUnits base = base_units_of(dialog.font());
  dialog.setFixedSize(to_pixels(QSize(dialog_template.cx, dialog_template.cy), base));
  for (const app::ControlTemplate& control : dialog_template.controls) {
    QWidget* widget = make_widget(control, dialog, icon);
    // The id property is set on every widget, statics included, since find_control reads the
    // property rather than the object name.
    widget->setProperty(kControlIdProperty, control.id);
    if (control.id != app::IDC_STATIC) {
      widget->setObjectName(QString::number(control.id));
    }
    widget->setEnabled(!control.disabled);
    widget->setGeometry(place(control, *widget, base));
  }
}

QWidget* find_control(const QWidget& dialog, int id) {
  // IDC_STATIC marks controls nobody addresses, so the lookup refuses it rather than return
  // whichever such child comes first.
  if (id == app::IDC_STATIC) {
    return nullptr;
  }
  // Only direct children are searched, which is where build_dialog puts every control; a child
  // lacking the property reads as 0.
  for (QWidget* child : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (child->property(kControlIdProperty).toInt() == id) {
      return child;
    }
  }
  return nullptr;
}

}  // namespace kestrel::qt
