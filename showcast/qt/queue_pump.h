// Carries the window's message queue onto the GUI thread: every post, from any thread, schedules
// a drain on the GUI thread that hands each waiting message to the handler.
#pragma once

#include <QObject>
#include <functional>

#include "platform/message_queue.h"

namespace showcast::app::qt {

class QueuePump : public QObject {
  Q_OBJECT

 public:
  // Created on the GUI thread; `handler` runs there for each message, in posting order.
  QueuePump(platform::MessageQueue& queue, std::function<void(const platform::Message&)> handler);
  ~QueuePump() override;

  // Hands every message waiting now to the handler.
  void Drain();

 private:
  platform::MessageQueue& queue_;
  std::function<void(const platform::Message&)> handler_;
};

}  // namespace showcast::app::qt
