#pragma once

// The program's artwork: every picture is drawn from an SVG source compiled into the binary and
// rendered once at the source's own pixel size. A QPixmap needs a running QGuiApplication (or
// QApplication), so call these only after one exists, and only from the GUI thread.

#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

namespace showcast::app::qt {

// The picture of this name, rendered from its SVG source at the source's own pixel size; a null
// pixmap when the program has no picture of that name. Pictures are rendered once and kept.
QPixmap LoadPicture(const QString& name);

// Icon `number` (128, 156, 157, 169, or "BUSYNOTEICON" via LoadPicture) as a QIcon with 16 and 32
// pixel sizes.
QIcon LoadIcon(int number);

// Every picture name the program has, for tests and tools.
QStringList PictureNames();

}  // namespace showcast::app::qt
