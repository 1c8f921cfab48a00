/*
 * Converts dialog units to pixels the way the Windows dialog manager does, using base units
 * measured from the dialog font and rounded scaling.
 */
#include "app/qt/dialog_units.h"

#include <QFontMetrics>
#include <QString>
#include <QStringList>

namespace kestrel::qt {
namespace {

// Rounds a * b / c to the nearest integer, halves away from zero.
int mul_div(int a, int b, int c) {
  // The product is widened to 64 bits so it cannot overflow; since division truncates toward zero,
  // adding or subtracting half the divisor rounds to nearest: 2*5/4 gives (10+2)/4 = 3, and -21/4
  // gives (-21-2)/4 = -5.
  const long long product = static_cast<long long>(a) * b;
  const long long half = c / 2;
  return static_cast<int>(product >= 0 ? (product + half) / c : (product - half) / c);
}

}  // namespace

QFont dialog_font(const QString& face, int point_size) {
  QFont font(face);
  font.setFamilies(QStringList{face, QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans"),
                               QStringLiteral("Sans Serif")});
  font.setPointSize(point_size);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

DialogBaseUnits base_units_of(const QFont& font) {
  static const QString kAlphabet =
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  const QFontMetrics metrics(font);
  const int width = metrics.horizontalAdvance(kAlphabet);
  // Dividing by 26 gives twice the average width, then adding one and halving rounds it: an
  // alphabet 338 pixels wide gives 13, then (13+1)/2 = 7 for an average of 6.5.
  return DialogBaseUnits{(width / 26 + 1) / 2, metrics.height()};
}

QRect to_pixels(const QRect& dialog_units, DialogBaseUnits base) {
  return QRect(mul_div(dialog_units.x(), base.x, 4), mul_div(dialog_units.y(), base.y, 8),
               mul_div(dialog_units.width(), base.x, 4), mul_div(dialog_units.height(), base.y, 8));
}

QSize to_pixels(const QSize& dialog_units, DialogBaseUnits base) {
  return QSize(mul_div(dialog_units.width(), base.x, 4), mul_div(dialog_units.height(), base.y, 8));
}

}  // namespace kestrel::qt
