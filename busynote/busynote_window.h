// The note's window: borderless, always on top, at the screen's top-left corner, with the four
// picture controls stacked on one another. Other programs drive it through its named window.
#pragma once

#include <QWidget>
#include <array>
#include <memory>

#include "busynote/busynote_controller.h"
#include "platform/named_objects.h"

class QLabel;
class QMenu;
class QMessageBox;
class QSocketNotifier;
class QTimer;

namespace showcast::busynote {

class BusyNoteWindow : public QWidget, public BusyNoteView {
  Q_OBJECT

 public:
  // Serves the messages arriving at `server` for as long as the window lives.
  explicit BusyNoteWindow(std::unique_ptr<platform::NamedWindowServer> server);
  ~BusyNoteWindow() override;

  void ShowOnlyPicture(int controlId) override;
  void ShowWindow() override;
  void HideWindow() override;
  void CloseWindow() override;

  // The menu a captioned window would open from its icon: a separator and the About item.
  std::unique_ptr<QMenu> MakeSystemMenu();
  // The About box, not yet shown.
  std::unique_ptr<QMessageBox> MakeAboutBox();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void OpenSystemMenu(const QPoint& globalPos);
  void ShowAbout();
  void ServeMessages();

  std::unique_ptr<platform::NamedWindowServer> server_;
  BusyNoteController controller_;
  std::array<QLabel*, kPictures.size()> pictureControls_{};
  QSocketNotifier* messageNotifier_ = nullptr;
  QTimer* tickTimer_ = nullptr;
};

}  // namespace showcast::busynote
