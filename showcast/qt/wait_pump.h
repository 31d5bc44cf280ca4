// How time passes on the GUI thread while a flow waits. The event loop keeps running, so the
// window repaints, timers tick and the tray stays alive; but input made meanwhile is thrown away
// (never delivered after the wait), a close request from the desktop is refused, and whatever
// the pump gates (the window's queued messages, the tray menu's Exit) is dropped unhandled, so no
// flow can start from inside a wait.
#pragma once

#include <QObject>
#include <functional>

#include "platform/message_queue.h"

namespace showcast::app::qt {

class WaitPump : public QObject {
  Q_OBJECT

 public:
  // `queue` is the window's message queue; what is in it when a wait starts or ends is thrown
  // away too.
  explicit WaitPump(platform::MessageQueue& queue);
  ~WaitPump() override;

  // Runs the event loop for `waitMs` milliseconds under the rules above. A wait started from
  // inside another keeps the rules until the outermost one ends.
  void Wait(int waitMs);
  bool Waiting() const { return depth_ > 0; }

  // `handler` as the controller must receive it: dropped while a wait runs.
  std::function<void(const platform::Message&)> Gate(
      std::function<void(const platform::Message&)> handler);
  std::function<void()> Gate(std::function<void()> action);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  platform::MessageQueue& queue_;
  int depth_ = 0;
};

}  // namespace showcast::app::qt
