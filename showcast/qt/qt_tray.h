// The tray icon of the main window over the desktop's system tray. Clicks on it reach the window
// as tray messages through the window's queue; the controller decides what they do.
#pragma once

#include <QMenu>
#include <QSystemTrayIcon>
#include <functional>
#include <map>
#include <memory>

#include "platform/message_queue.h"
#include "showcast/window/desktop_ports.h"

namespace showcast::app::qt {

class QtTray : public TrayPort {
 public:
  // `onExit` runs when "Exit" is chosen in the tray menu.
  QtTray(platform::MessageQueue& queue, std::function<void()> onExit);
  ~QtTray() override;

  bool Add(int id, int iconNumber, const std::string& tip) override;
  void Remove(int id) override;
  bool ShowMenu() override;

  // The tray menu, for callers that look at or drive it.
  QMenu& Menu() { return menu_; }
  // The icon of that identifier; null when there is none.
  QSystemTrayIcon* Icon(int id) const;

 private:
  void PostClick(int id, QSystemTrayIcon::ActivationReason reason);

  platform::MessageQueue& queue_;
  QMenu menu_;
  std::map<int, std::unique_ptr<QSystemTrayIcon>> icons_;
};

}  // namespace showcast::app::qt
