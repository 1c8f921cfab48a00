/*
 * Draws the application icon with QPainter into square ARGB images: a rounded background square, a
 * chip with pins on every side, and an arrow over the chip, all laid out on a 32-unit grid scaled
 * to the requested size. kestrel_icon renders several sizes and bundles them into one QIcon.
 */
#include "app/qt/kestrel_icon.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPixmap>
#include <QPolygonF>
#include <QRectF>

namespace kestrel::qt {
namespace {

const QColor kBackground(0x1f, 0x5f, 0x9f);
const QColor kChip(0x24, 0x2a, 0x30);
const QColor kPins(0xd0, 0xd4, 0xd8);
const QColor kArrow(0xf5, 0xb0, 0x2e);

void draw_pins(QPainter& painter, const QRectF& chip, double unit) {
  painter.setPen(Qt::NoPen);
  painter.setBrush(kPins);
  const int kPinsPerSide = 4;
  // Each side gets four pins, one per quarter of the chip; a pin starts 0.3 of the pitch into its
  // slot and is 0.4 wide, so it sits centred, and sticks 3 units out. The square chip lets the
  // width's pitch serve vertically too; at 32 pixels the pitch is 4.
  const double pitch = chip.width() / kPinsPerSide;
  for (int i = 0; i < kPinsPerSide; ++i) {
    const double along = chip.left() + pitch * (i + 0.3);
    painter.drawRect(QRectF(along, chip.top() - 3 * unit, pitch * 0.4, 3 * unit));
    painter.drawRect(QRectF(along, chip.bottom(), pitch * 0.4, 3 * unit));
    const double down = chip.top() + pitch * (i + 0.3);
    painter.drawRect(QRectF(chip.left() - 3 * unit, down, 3 * unit, pitch * 0.4));
    painter.drawRect(QRectF(chip.right(), down, 3 * unit, pitch * 0.4));
  }
}

void draw_arrow(QPainter& painter, const QRectF& chip, double unit) {
  const QPointF centre = chip.center();
  const double half = chip.width() * 0.3;
  QPolygonF arrow;
  // The arrow points down: a shaft 0.35 of half wide on each side runs from the top to the centre,
  // then a head 0.8 of half wide narrows to a tip half below the centre; a 16-unit chip gives half
  // = 4.8 units.
  arrow << QPointF(centre.x() - half * 0.35, centre.y() - half)
        << QPointF(centre.x() + half * 0.35, centre.y() - half)
        << QPointF(centre.x() + half * 0.35, centre.y())
        << QPointF(centre.x() + half * 0.8, centre.y()) << QPointF(centre.x(), centre.y() + half)
        << QPointF(centre.x() - half * 0.8, centre.y())
        << QPointF(centre.x() - half * 0.35, centre.y());
  painter.setPen(QPen(kArrow.darker(140), unit * 0.5));
  painter.setBrush(kArrow);
  painter.drawPolygon(arrow);
}

}  // namespace

QImage kestrel_icon_image(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  // The transparent fill leaves the corners outside the rounded background see-through.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);

  const double unit = size / 32.0;  // the drawing is laid out on a 32 x 32 grid
  painter.setPen(Qt::NoPen);
  painter.setBrush(kBackground);
  painter.drawRoundedRect(QRectF(unit, unit, 30 * unit, 30 * unit), 6 * unit, 6 * unit);

  const QRectF chip(8 * unit, 8 * unit, 16 * unit, 16 * unit);
  draw_pins(painter, chip, unit);
  painter.setBrush(kChip);
  painter.drawRoundedRect(chip, 1.5 * unit, 1.5 * unit);
  draw_arrow(painter, chip, unit);
  return image;
}

QIcon kestrel_icon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    icon.addPixmap(QPixmap::fromImage(kestrel_icon_image(size)));
  }
  return icon;
}

}  // namespace kestrel::qt
