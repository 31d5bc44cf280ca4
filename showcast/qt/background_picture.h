// The main window's background: the numbered picture with its pure yellow left out, so the
// window's own colour shows there.
#pragma once

#include <QColor>
#include <QPixmap>

namespace showcast::app::qt {

inline const QColor kBackgroundKeyColour{255, 255, 0};

// The picture with every pixel of exactly the key colour made fully transparent.
QPixmap WithKeyColourTransparent(const QPixmap& picture);

}  // namespace showcast::app::qt
