/*
 * Tests manual-reset events and the waits built on them, first on a virtual clock, where a
 * time-out costs no real time, then with real threads. An event stays set through any number of
 * waits until Reset, and WaitForAny answers with an index into the list it was given.
 */
#include "platform/event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace showcast::platform {
namespace {

using namespace std::chrono_literals;

TEST(ManualResetEvent, StaysSignalledUntilReset) {
  ManualResetEvent event;
  EXPECT_FALSE(event.IsSet());
  event.Set();
  EXPECT_TRUE(event.IsSet());
  VirtualClock clock;
  EXPECT_TRUE(WaitFor(event, 10ms, clock));
  EXPECT_TRUE(WaitFor(event, 10ms, clock)) << "a wait does not consume a manual-reset event";
  event.Reset();
  EXPECT_FALSE(WaitFor(event, 10ms, clock));
}

TEST(WaitForAny, ReportsTheFirstSignalledEventInListOrder) {
  ManualResetEvent stop, refresh, capture;
  VirtualClock clock;
  capture.Set();
  // List order decides, not the order of signalling: capture was set first, yet refresh at index 1
  // wins as soon as it is set too.
  EXPECT_EQ(WaitForAny({&stop, &refresh, &capture}, 1000ms, clock), 2);
  refresh.Set();
  EXPECT_EQ(WaitForAny({&stop, &refresh, &capture}, 1000ms, clock), 1);
  stop.Set();
  EXPECT_EQ(WaitForAny({&stop, &refresh, &capture}, 1000ms, clock), 0);
  EXPECT_EQ(clock.Now(), 0ms) << "no time passes when an event is already signalled";
}

TEST(WaitForAny, TimesOutAfterExactlyTheTimeoutOnTheVirtualClock) {
  ManualResetEvent a, b;
  VirtualClock clock;
  EXPECT_EQ(WaitForAny({&a, &b}, 10'000ms, clock), kWaitTimedOut);
  EXPECT_EQ(clock.Now(), 10'000ms);
}

TEST(WaitForAny, WakesWhenAnotherThreadSignals) {
  ManualResetEvent a, b;
  RealClock clock;
  std::thread setter([&] {
    std::this_thread::sleep_for(20ms);
    b.Set();
  });
  const Milliseconds start = clock.Now();
  EXPECT_EQ(WaitForAny({&a, &b}, 10'000ms, clock), 1);
  // Five seconds lies far above the 20 ms delay and far below the time-out, so a slow machine
  // passes but a missed wake-up does not.
  EXPECT_LT(clock.Now() - start, 5'000ms);
  setter.join();
}

TEST(WaitForAny, LosesNoWakeUpUnderRacingSetAndReset) {
  // A producer signals and a consumer resets, thousands of times: a lost wake-up would leave
  // the consumer waiting out its long time-out.
  ManualResetEvent go, done;
  std::atomic<int> rounds{0};
  constexpr int kRounds = 2000;
  std::thread consumer([&] {
    for (int i = 0; i < kRounds; ++i) {
      if (!WaitFor(go, 10'000ms)) return;
      // Reset must come before done is set. Afterwards the producer may already have set go for
      // the next round, and a late reset would wipe that signal out.
      go.Reset();
      ++rounds;
      done.Set();
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    go.Set();
    ASSERT_TRUE(WaitFor(done, 10'000ms)) << "round " << i;
    done.Reset();
  }
  consumer.join();
  EXPECT_EQ(rounds.load(), kRounds);
}

}  // namespace
}  // namespace showcast::platform
