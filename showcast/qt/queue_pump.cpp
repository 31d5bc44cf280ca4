#include "showcast/qt/queue_pump.h"

#include <QMetaObject>

namespace showcast::app::qt {

QueuePump::QueuePump(platform::MessageQueue& queue,
                     std::function<void(const platform::Message&)> handler)
    : queue_(queue), handler_(std::move(handler)) {
  queue_.SetWakeHandler(
      [this] { QMetaObject::invokeMethod(this, &QueuePump::Drain, Qt::QueuedConnection); });
}

QueuePump::~QueuePump() {
  queue_.SetWakeHandler({});
}

void QueuePump::Drain() {
  while (auto message = queue_.TryTake()) handler_(*message);
}

}  // namespace showcast::app::qt
