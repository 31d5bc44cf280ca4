// Where the program's time comes from: the real monotonic clock, or a virtual one for tests.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace showcast::platform {

using Milliseconds = std::chrono::milliseconds;

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since an arbitrary start; never goes backwards.
  virtual Milliseconds Now() const = 0;
  // Lets `duration` pass for the calling thread.
  virtual void Sleep(Milliseconds duration) = 0;
  // Waits on `cv` (whose mutex `lock` holds) for at most `timeout`; false when the time ran out.
  // Callers re-check their own condition after every return.
  virtual bool WaitOn(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                      Milliseconds timeout) = 0;
};

class RealClock final : public Clock {
 public:
  Milliseconds Now() const override;
  void Sleep(Milliseconds duration) override;
  bool WaitOn(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
              Milliseconds timeout) override;
};

// Time passes only when a thread sleeps or waits: a wait that is not woken at once uses up its
// whole time-out immediately, so fixed waits of seconds take no real time and stay exact.
class VirtualClock final : public Clock {
 public:
  Milliseconds Now() const override { return Milliseconds(nowMs_.load()); }
  void Sleep(Milliseconds duration) override { Advance(duration); }
  bool WaitOn(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
              Milliseconds timeout) override;
  // Moves virtual time on, as if `duration` had passed.
  void Advance(Milliseconds duration) { nowMs_ += duration.count(); }

 private:
  std::atomic<std::int64_t> nowMs_{0};
};

// The clock the program runs on when nothing else is given.
Clock& SystemClock();

}  // namespace showcast::platform
