#pragma once
// The application icon (resource 128): a chip with an arrow going into it,
// drawn in code so that every size is sharp and no binary asset is kept.

#include <QIcon>
#include <QImage>

namespace kestrel::qt {

// Paints with the raster engine only: works without a running application,
// so the build can write the installed PNG files from the same drawing.
QImage kestrel_icon_image(int size);

// The sizes a window manager and a desktop menu ask for.
QIcon kestrel_icon();

}  // namespace kestrel::qt
