/*
 * Splits an area of an image into runs of adjacent columns that hold dark pixels, describes each
 * run as a bitmap cropped to its inked rows, and counts both the runs and the distinct bitmaps
 * among them.
 */
#include "tests/app/qt/glyph_check.h"

#include <QColor>
#include <algorithm>
#include <set>
#include <vector>

namespace kestrel::qt::testing {
namespace {

// Dark enough to be text on a light dialog background.
bool is_ink(QRgb pixel) {
  // Grey levels below 128 of 255 count as ink.
  return qGray(pixel) < 128;
}

// The run's ink as a string of 0/1, cropped to its rows of ink.
QByteArray shape_of(const QImage& image, const QRect& area, int left, int right) {
  // top and bottom start inverted so that the first ink pixel sets both; a run always contains
  // ink, so they always end up valid.
  int top = area.bottom(), bottom = area.top();
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = left; x <= right; ++x) {
      if (is_ink(image.pixel(x, y))) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
  }
  // The width prefix keeps equal bit strings of different shapes apart: a 2 by 2 block and a 4 by
  // 1 bar are both "1111", but they become "2:1111" and "4:1111".
  QByteArray shape = QByteArray::number(right - left + 1) + ':';
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) {
      shape += is_ink(image.pixel(x, y)) ? '1' : '0';
    }
  }
  return shape;
}

}  // namespace

GlyphCount count_glyphs(const QImage& image, const QRect& area) {
  // Clipping to the image keeps every pixel read inside it; an area wholly outside the image gives
  // no columns and zero counts.
  const QRect inside = area.intersected(image.rect());
  std::vector<bool> column_has_ink;
  for (int x = inside.left(); x <= inside.right(); ++x) {
    bool ink = false;
    for (int y = inside.top(); y <= inside.bottom() && !ink; ++y) {
      ink = is_ink(image.pixel(x, y));
    }
    column_has_ink.push_back(ink);
  }
  GlyphCount count;
  std::set<QByteArray> shapes;
  for (size_t i = 0; i < column_has_ink.size();) {
    if (!column_has_ink[i]) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end + 1 < column_has_ink.size() && column_has_ink[end + 1]) {
      ++end;
    }
    ++count.runs;
    shapes.insert(shape_of(image, inside, inside.left() + static_cast<int>(i),
                           inside.left() + static_cast<int>(end)));
    i = end + 1;
  }
  count.distinct = static_cast<int>(shapes.size());
  return count;
}

}  // namespace kestrel::qt::testing
