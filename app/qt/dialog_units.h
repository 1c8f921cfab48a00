#pragma once
// Dialog templates give positions in dialog units: a quarter of the font's
// average character width across, an eighth of its height down. This is
// the conversion a Windows dialog manager makes, done for the Qt font.

#include <QFont>
#include <QRect>
#include <QSize>

namespace kestrel::qt {

struct DialogBaseUnits {
  int x = 0;  // average character width, pixels
  int y = 0;  // character height, pixels
};

// The font of a dialog template ("MS Shell Dlg" 8 pt), with the nearest
// installed sans-serif family standing in when the face is missing.
QFont dialog_font(const QString& face, int point_size);

// Average width of "A".."Z" and "a".."z", rounded the Windows way; the
// font metrics' own average character width is not the same figure.
DialogBaseUnits base_units_of(const QFont& font);

QRect to_pixels(const QRect& dialog_units, DialogBaseUnits base);
QSize to_pixels(const QSize& dialog_units, DialogBaseUnits base);

}  // namespace kestrel::qt
