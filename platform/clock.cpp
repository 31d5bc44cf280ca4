#include "platform/clock.h"

#include <thread>

namespace showcast::platform {

Milliseconds RealClock::Now() const {
  return std::chrono::duration_cast<Milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
}

void RealClock::Sleep(Milliseconds duration) {
  std::this_thread::sleep_for(duration);
}

bool RealClock::WaitOn(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                       Milliseconds timeout) {
  return cv.wait_for(lock, timeout) == std::cv_status::no_timeout;
}

bool VirtualClock::WaitOn(std::condition_variable&, std::unique_lock<std::mutex>&,
                          Milliseconds timeout) {
  // The lock stays held and the condition variable untouched, so the wait always reports a
  // time-out.
  Advance(timeout);
  return false;
}

Clock& SystemClock() {
  static RealClock clock;
  return clock;
}

}  // namespace showcast::platform
