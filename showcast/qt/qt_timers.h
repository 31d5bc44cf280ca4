// The main window's timers, one QTimer per identifier, ticking on the GUI thread.
#pragma once

#include <QTimer>
#include <functional>
#include <map>
#include <memory>

#include "showcast/window/desktop_ports.h"

namespace showcast::app::qt {

class QtTimers : public TimerPort {
 public:
  // `onTick` runs with the timer's identifier on every tick.
  explicit QtTimers(std::function<void(int)> onTick);

  void Start(int id, int periodMs) override;
  void Stop(int id) override;

  // Whether the timer `id` runs now.
  bool IsRunning(int id) const;

 private:
  std::function<void(int)> onTick_;
  std::map<int, std::unique_ptr<QTimer>> timers_;
};

}  // namespace showcast::app::qt
