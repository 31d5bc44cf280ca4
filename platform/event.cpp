#include "platform/event.h"

#include <algorithm>

namespace showcast::platform {

void ManualResetEvent::Set() {
  // Waiters unregister under this lock, so none can go away while it is woken.
  std::lock_guard lock(mutex_);
  signalled_ = true;
  for (Waiter* waiter : waiters_) {
    std::lock_guard waiterLock(waiter->mutex);
    waiter->woken = true;
    waiter->cv.notify_all();
  }
}

void ManualResetEvent::Reset() {
  std::lock_guard lock(mutex_);
  signalled_ = false;
}

bool ManualResetEvent::IsSet() const {
  std::lock_guard lock(mutex_);
  return signalled_;
}

// Registers one waiter with every event for the length of a wait.
class EventWaiter {
 public:
  explicit EventWaiter(std::initializer_list<ManualResetEvent*> events) : events_(events) {
    for (ManualResetEvent* event : events_) {
      std::lock_guard lock(event->mutex_);
      event->waiters_.push_back(&waiter_);
    }
  }
  ~EventWaiter() {
    for (ManualResetEvent* event : events_) {
      std::lock_guard lock(event->mutex_);
      std::erase(event->waiters_, &waiter_);
    }
  }
  EventWaiter(const EventWaiter&) = delete;
  EventWaiter& operator=(const EventWaiter&) = delete;

  int Wait(Milliseconds timeout, Clock& clock) {
    const Milliseconds deadline = clock.Now() + timeout;
    for (;;) {
      // Checked without the waiter's lock: Set takes the event's lock first, then the waiter's.
      for (std::size_t i = 0; i < events_.size(); ++i) {
        if (events_[i]->IsSet()) return static_cast<int>(i);
      }
      const Milliseconds left = deadline - clock.Now();
      if (left <= Milliseconds(0)) return kWaitTimedOut;
      std::unique_lock lock(waiter_.mutex);
      if (!waiter_.woken) clock.WaitOn(waiter_.cv, lock, left);
      waiter_.woken = false;
    }
  }

 private:
  std::vector<ManualResetEvent*> events_;
  ManualResetEvent::Waiter waiter_;
};

int WaitForAny(std::initializer_list<ManualResetEvent*> events, Milliseconds timeout,
               Clock& clock) {
  EventWaiter waiter(events);
  return waiter.Wait(timeout, clock);
}

bool WaitFor(ManualResetEvent& event, Milliseconds timeout, Clock& clock) {
  return WaitForAny({&event}, timeout, clock) == 0;
}

}  // namespace showcast::platform
