#pragma once
// Tells drawn text from the boxes a missing font leaves: cuts an area of a
// screenshot into ink runs (one per glyph, roughly) and counts the distinct
// shapes among them. Boxes all look the same; letters do not.

#include <QImage>
#include <QRect>

namespace kestrel::qt::testing {

struct GlyphCount {
  int runs = 0;      // separate columns of ink
  int distinct = 0;  // different shapes among them
};

GlyphCount count_glyphs(const QImage& image, const QRect& area);

}  // namespace kestrel::qt::testing
