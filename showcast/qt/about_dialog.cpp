#include "showcast/qt/about_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "showcast/qt/pictures/pictures.h"
#include "showcast/window/controls.h"

namespace showcast::app::qt {

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("About KRV Client ..."));
  const QIcon icon = LoadIcon(app::icon::kApp);
  setWindowIcon(icon);

  auto* picture = new QLabel(this);
  picture->setPixmap(icon.pixmap(32, 32));
  auto* lines = new QVBoxLayout;
  lines->addWidget(new QLabel(QStringLiteral("KRV20 Client v" SHOWCAST_VERSION), this));
  lines->addWidget(new QLabel(QStringLiteral("Copyright (C) " SHOWCAST_COPYRIGHT_YEAR), this));
  auto* top = new QHBoxLayout;
  top->addWidget(picture, 0, Qt::AlignTop);
  top->addLayout(lines);

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(ok, 0, Qt::AlignRight);
  setFixedSize(sizeHint());
}

}  // namespace showcast::app::qt
