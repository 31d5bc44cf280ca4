// Renders every picture, and the icons at both sizes, to PNG files in the directory given, plus
// sheet.png: the small pictures side by side at twice their size over the window's colour.
#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QTextStream>

#include "showcast/qt/pictures/pictures.h"

namespace {

// A null pixmap makes save return false, so a picture that did not load is reported here as a
// failed write and leaves no separate check to its callers.
bool WritePng(const QPixmap& pixmap, const QString& path) {
  return pixmap.save(path, "PNG");
}

// Works in two passes because the sheet's height is known only after the last row is laid out: the
// first records a place for each picture, the second paints at those places.
QPixmap ContactSheet(const QStringList& names) {
  constexpr int kScale = 2;
  constexpr int kWidth = 1200;
  constexpr int kGap = 12;
  QList<QPixmap> small;
  for (const QString& name : names) {
    const QPixmap picture = showcast::app::qt::LoadPicture(name);
    // Pictures that did not load and those 100 pixels high or more stay off the sheet; a missing
    // one is still reported by main, which writes each picture on its own.
    if (!picture.isNull() && picture.height() < 100) small.append(picture);
  }
  int height = kGap;
  int x = kGap;
  int row = 0;
  QList<QPoint> places;
  for (const QPixmap& picture : small) {
    const int w = picture.width() * kScale;
    // Starts a new row when the doubled picture and its right gap would pass the sheet's edge.
    // Pictures 200 wide take 400 each: they land at x 12 and 424, and the third, at 836, would
    // need 1248 of 1200, so it wraps.
    if (x + w + kGap > kWidth) {
      x = kGap;
      height += row + kGap;
      row = 0;
    }
    places.append(QPoint(x, height));
    x += w + kGap;
    row = std::max(row, picture.height() * kScale);
  }
  QPixmap sheet(kWidth, height + row + kGap);
  sheet.fill(QColor(0x12, 0x2A, 0x5C));
  QPainter painter(&sheet);
  for (qsizetype i = 0; i < small.size(); ++i)
    painter.drawPixmap(QRect(places[i], small[i].size() * kScale), small[i]);
  return sheet;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  QTextStream err(stderr);
  if (argc != 2) {
    err << "usage: render_pictures OUTPUT_DIRECTORY\n";
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  if (!QDir().mkpath(out.path())) {
    err << "cannot create " << out.path() << '\n';
    return 1;
  }
  // Failures are counted instead of ending the run, so one run names every picture that cannot be
  // written; the exit code is then 1, while 2 is kept for wrong usage.
  int failures = 0;
  for (const QString& name : showcast::app::qt::PictureNames()) {
    if (!WritePng(showcast::app::qt::LoadPicture(name),
                  out.filePath(name + QStringLiteral(".png")))) {
      err << "cannot render " << name << '\n';
      ++failures;
    }
  }
  for (const int number : {128, 156, 157, 169}) {
    const QIcon icon = showcast::app::qt::LoadIcon(number);
    for (const int side : {16, 32}) {
      const QString file = QStringLiteral("icon%1-%2.png").arg(number).arg(side);
      if (!WritePng(icon.pixmap(side, side), out.filePath(file))) {
        err << "cannot render " << file << '\n';
        ++failures;
      }
    }
  }
  if (!WritePng(ContactSheet(showcast::app::qt::PictureNames()),
                out.filePath(QStringLiteral("sheet.png")))) {
    err << "cannot write the contact sheet\n";
    ++failures;
  }
  return failures == 0 ? 0 : 1;
}
