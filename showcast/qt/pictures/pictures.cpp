#include "showcast/qt/pictures/pictures.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

// The resources live in a static library, so nothing would pull them into the program unless
// this reference does.
static void RegisterArtResources() {
  Q_INIT_RESOURCE(art);
}

namespace showcast::app::qt {
namespace {

const QString kArtDirectory = QStringLiteral(":/art");

// Renders one SVG source onto a transparent image of exactly its declared size.
QImage RenderSvg(const QString& path) {
  QSvgRenderer renderer(path);
  const QSize size = renderer.defaultSize();
  if (!renderer.isValid() || size.isEmpty()) return {};
  QImage image(size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
  painter.end();
  return image;
}

// Renders an icon's SVG straight at `side` pixels so the small size stays sharp.
QPixmap RenderSvgAt(const QString& path, int side) {
  QSvgRenderer renderer(path);
  if (!renderer.isValid()) return {};
  QImage image(side, side, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  renderer.render(&painter, QRectF(0, 0, side, side));
  painter.end();
  return QPixmap::fromImage(image);
}

// Only names the program ships resolve, so a name with path characters cannot reach other
// resources.
QString SourcePath(const QString& name) {
  if (!PictureNames().contains(name)) return {};
  return kArtDirectory + QLatin1Char('/') + name + QStringLiteral(".svg");
}

}  // namespace

QPixmap LoadPicture(const QString& name) {
  static QHash<QString, QPixmap> rendered;
  if (const auto found = rendered.constFind(name); found != rendered.constEnd()) return *found;
  const QString path = SourcePath(name);
  if (path.isEmpty()) return {};
  const QImage image = RenderSvg(path);
  if (image.isNull()) return {};
  QPixmap pixmap = QPixmap::fromImage(image);
  rendered.insert(name, pixmap);
  return pixmap;
}

QIcon LoadIcon(int number) {
  static QHash<int, QIcon> icons;
  if (const auto found = icons.constFind(number); found != icons.constEnd()) return *found;
  const QString path = SourcePath(QStringLiteral("ICON%1").arg(number));
  if (path.isEmpty()) return {};
  QIcon icon;
  for (const int side : {16, 32}) icon.addPixmap(RenderSvgAt(path, side));
  icons.insert(number, icon);
  return icon;
}

QStringList PictureNames() {
  static const QStringList names = [] {
    RegisterArtResources();
    QStringList found;
    const QFileInfoList files =
        QDir(kArtDirectory).entryInfoList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name);
    for (const QFileInfo& file : files) found.append(file.completeBaseName());
    return found;
  }();
  return names;
}

}  // namespace showcast::app::qt
