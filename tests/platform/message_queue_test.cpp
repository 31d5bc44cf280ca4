/*
 * Tests a queue that carries numbered messages with two parameters and optional text between
 * threads. Posting appends a message and runs the wake handler if one is set; TryTake returns at
 * once, while Take waits up to a limit measured on the clock it is given.
 */
#include "platform/message_queue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace showcast::platform {
namespace {

using namespace std::chrono_literals;

TEST(MessageQueue, DeliversInPostingOrderWithParameters) {
  MessageQueue queue;
  PostMessage(queue, 1127, 262, 0);
  queue.Post({1300, 0, 0, "Rank -2"});
  PostMessage(queue, 1147, 35, -1);
  auto first = queue.TryTake();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->number, 1127u);
  EXPECT_EQ(first->wParam, 262u);
  EXPECT_EQ(queue.TryTake()->text, "Rank -2");
  auto third = queue.TryTake();
  // The negative parameter must come back with its sign.
  EXPECT_EQ(third->lParam, -1);
  EXPECT_FALSE(queue.TryTake());
}

TEST(MessageQueue, TakeWaitsForAnotherThreadsPost) {
  MessageQueue queue;
  std::thread poster([&] {
    std::this_thread::sleep_for(20ms);
    PostMessage(queue, 1127, 0, 261);
  });
  // The limit is far longer than the poster's 20 ms delay, so it runs out only if the wake-up is
  // lost.
  const auto message = queue.Take(10'000ms);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->lParam, 261);
  poster.join();
}

TEST(MessageQueue, TakeTimesOutOnTheVirtualClock) {
  MessageQueue queue;
  VirtualClock clock;
  EXPECT_FALSE(queue.Take(1000ms, clock));
  EXPECT_EQ(clock.Now(), 1000ms);
}

TEST(MessageQueue, DiscardAllEmptiesTheQueueAndCounts) {
  MessageQueue queue;
  for (int i = 0; i < 3; ++i) PostMessage(queue, 1149, 0, 0);
  EXPECT_EQ(queue.DiscardAll(), 3u);
  EXPECT_FALSE(queue.TryTake());
}

TEST(MessageQueue, WakeHandlerRunsForEveryPostFromAnyThread) {
  MessageQueue queue;
  // Atomic because four threads post at the same time.
  std::atomic<int> wakes{0};
  queue.SetWakeHandler([&] { ++wakes; });
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t) {
    posters.emplace_back([&] {
      for (int i = 0; i < 100; ++i) PostMessage(queue, 1147, 0, 0);
    });
  }
  for (auto& p : posters) p.join();
  // Four threads post 100 messages each, and wake-ups are not merged.
  EXPECT_EQ(wakes.load(), 400);
  EXPECT_EQ(queue.DiscardAll(), 400u);
}

}  // namespace
}  // namespace showcast::platform
