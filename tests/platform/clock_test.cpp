/*
 * Checks that the virtual clock moves by exactly the amounts asked of it and that a real sleep is
 * not cut short.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

namespace showcast::platform {
namespace {

using namespace std::chrono_literals;

TEST(VirtualClock, TimePassesOnlyBySleepingOrWaiting) {
  VirtualClock clock;
  EXPECT_EQ(clock.Now(), 0ms);
  clock.Sleep(30'000ms);
  EXPECT_EQ(clock.Now(), 30'000ms);
  clock.Advance(50ms);
  EXPECT_EQ(clock.Now(), 30'050ms);
}

TEST(RealClock, SleepLetsAtLeastThatMuchTimePass) {
  RealClock clock;
  const Milliseconds start = clock.Now();
  clock.Sleep(15ms);
  // No upper bound, as a busy machine may oversleep.
  EXPECT_GE(clock.Now() - start, 15ms);
}

}  // namespace
}  // namespace showcast::platform
