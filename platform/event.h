// Manual-reset events: stay signalled until reset, and can be waited on one or several at a time.
#pragma once

#include <condition_variable>
#include <initializer_list>
#include <mutex>
#include <vector>

#include "platform/clock.h"

namespace showcast::platform {

class ManualResetEvent {
 public:
  ManualResetEvent() = default;
  ManualResetEvent(const ManualResetEvent&) = delete;
  ManualResetEvent& operator=(const ManualResetEvent&) = delete;

  // Signals the event and wakes every thread waiting on it.
  void Set();
  // Makes the event unsignalled again.
  void Reset();
  // Whether the event is signalled now.
  bool IsSet() const;

 private:
  friend class EventWaiter;
  struct Waiter {
    std::mutex mutex;
    std::condition_variable cv;
    bool woken = false;
  };

  mutable std::mutex mutex_;
  bool signalled_ = false;
  std::vector<Waiter*> waiters_;
};

inline constexpr int kWaitTimedOut = -1;

// Waits until one of `events` is signalled and returns the index of the first signalled one in
// list order, or kWaitTimedOut after `timeout`. Signalled events stay signalled.
int WaitForAny(std::initializer_list<ManualResetEvent*> events, Milliseconds timeout,
               Clock& clock = SystemClock());

// Waits for one event; true if it is signalled, false after `timeout`.
bool WaitFor(ManualResetEvent& event, Milliseconds timeout, Clock& clock = SystemClock());

}  // namespace showcast::platform
