// The About box of the main window: the program's name and version, the copyright line and OK.
#pragma once

#include <QDialog>

namespace showcast::app::qt {

class AboutDialog : public QDialog {
  Q_OBJECT

 public:
  explicit AboutDialog(QWidget* parent);
};

}  // namespace showcast::app::qt
