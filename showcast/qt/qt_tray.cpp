#include "showcast/qt/qt_tray.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include "showcast/qt/pictures/pictures.h"
#include "showcast/window/main_window.h"

namespace showcast::app::qt {

QtTray::QtTray(platform::MessageQueue& queue, std::function<void()> onExit) : queue_(queue) {
  menu_.setTitle(QStringLiteral("Config"));
  QAction* exit = menu_.addAction(QStringLiteral("Exit"));
  QObject::connect(exit, &QAction::triggered, [onExit = std::move(onExit)] { onExit(); });
}

QtTray::~QtTray() = default;

bool QtTray::Add(int id, int iconNumber, const std::string& tip) {
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return false;
  auto& icon = icons_[id];
  if (!icon) {
    icon = std::make_unique<QSystemTrayIcon>();
    QObject::connect(
        icon.get(), &QSystemTrayIcon::activated,
        [this, id](QSystemTrayIcon::ActivationReason reason) { PostClick(id, reason); });
  }
  icon->setIcon(LoadIcon(iconNumber));
  icon->setToolTip(QString::fromStdString(tip));
  icon->show();
  return true;
}

void QtTray::Remove(int id) {
  icons_.erase(id);
}

bool QtTray::ShowMenu() {
  if (QGuiApplication::primaryScreen() == nullptr) return false;
  const QPoint pointer = QCursor::pos();
  menu_.popup(pointer - QPoint(0, menu_.sizeHint().height()));
  return menu_.isVisible();
}

QSystemTrayIcon* QtTray::Icon(int id) const {
  const auto found = icons_.find(id);
  return found == icons_.end() ? nullptr : found->second.get();
}

void QtTray::PostClick(int id, QSystemTrayIcon::ActivationReason reason) {
  std::intptr_t mouse = 0;
  if (reason == QSystemTrayIcon::Trigger) mouse = message::kMouseLeftDown;
  if (reason == QSystemTrayIcon::Context) mouse = message::kMouseRightDown;
  if (mouse == 0) return;
  platform::PostMessage(queue_, message::kTrayNotification, static_cast<std::uintptr_t>(id), mouse);
}

}  // namespace showcast::app::qt
