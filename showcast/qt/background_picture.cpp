#include "showcast/qt/background_picture.h"

#include <QImage>

namespace showcast::app::qt {

QPixmap WithKeyColourTransparent(const QPixmap& picture) {
  if (picture.isNull()) return picture;
  QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
  const QRgb key = kBackgroundKeyColour.rgb();
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if (row[x] == key) row[x] = qRgba(0, 0, 0, 0);
    }
  }
  return QPixmap::fromImage(image);
}

}  // namespace showcast::app::qt
