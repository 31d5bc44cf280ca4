#include "showcast/qt/qt_timers.h"

namespace showcast::app::qt {

QtTimers::QtTimers(std::function<void(int)> onTick) : onTick_(std::move(onTick)) {}

void QtTimers::Start(int id, int periodMs) {
  auto& timer = timers_[id];
  if (!timer) {
    timer = std::make_unique<QTimer>();
    QObject::connect(timer.get(), &QTimer::timeout, [this, id] { onTick_(id); });
  }
  timer->start(periodMs);
}

void QtTimers::Stop(int id) {
  if (const auto found = timers_.find(id); found != timers_.end()) found->second->stop();
}

bool QtTimers::IsRunning(int id) const {
  const auto found = timers_.find(id);
  return found != timers_.end() && found->second->isActive();
}

}  // namespace showcast::app::qt
