#include "showcast/qt/wait_pump.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <algorithm>

namespace showcast::app::qt {
namespace {

constexpr qint64 kTopUpStepMs = 10;

}  // namespace

WaitPump::WaitPump(platform::MessageQueue& queue) : queue_(queue) {}

WaitPump::~WaitPump() {
  if (depth_ > 0) QCoreApplication::instance()->removeEventFilter(this);
}

void WaitPump::Wait(int waitMs) {
  QCoreApplication* application = QCoreApplication::instance();
  if (application == nullptr) qFatal("a wait needs the application's event loop");
  if (depth_++ == 0) application->installEventFilter(this);
  queue_.DiscardAll();

  const QDeadlineTimer deadline(std::max(0, waitMs), Qt::PreciseTimer);
  QEventLoop loop;
  QTimer::singleShot(std::max(0, waitMs), Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
  // Once the application has been told to quit, every event loop ends at once; the wait still
  // lasts its full time.
  while (!deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QThread::msleep(
        static_cast<unsigned long>(std::min<qint64>(kTopUpStepMs, deadline.remainingTime())));
  }

  queue_.DiscardAll();
  if (--depth_ == 0) application->removeEventFilter(this);
}

std::function<void(const platform::Message&)> WaitPump::Gate(
    std::function<void(const platform::Message&)> handler) {
  return [this, handler = std::move(handler)](const platform::Message& message) {
    if (!Waiting()) handler(message);
  };
}

std::function<void()> WaitPump::Gate(std::function<void()> action) {
  return [this, action = std::move(action)] {
    if (!Waiting()) action();
  };
}

bool WaitPump::eventFilter(QObject* watched, QEvent* event) {
  // Swallowing the event here loses it for good; deferring it (as excluding user input from the
  // loop would) hands the click to whatever screen the flow ends on.
  if (event->isInputEvent()) return true;
  if (event->type() == QEvent::Close && watched->isWidgetType() &&
      static_cast<QWidget*>(watched)->isWindow()) {
    event->ignore();
    return true;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace showcast::app::qt
