/*
 * Checks that message names map to stable numbers, with 0 as the failure answer. The first tests
 * use the process-wide RegisterMessage; the others make their own MessageRegistry with a chosen
 * range, so they can exhaust it without using up shared numbers.
 */
#include "platform/registered_messages.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace showcast::platform {
namespace {

// Names compare without regard to case, but a longer name with the same start is a different one.
TEST(RegisterMessage, SameNameAnyCaseGivesTheSameNumberFromTheRegisteredRange) {
  const std::uint32_t draw = RegisterMessage("ShowcastDrawNotice");
  EXPECT_GE(draw, kFirstRegisteredMessage);
  EXPECT_LE(draw, kLastRegisteredMessage);
  EXPECT_EQ(RegisterMessage("ShowcastDrawNotice"), draw);
  EXPECT_EQ(RegisterMessage("showcastdrawnotice"), draw);
  EXPECT_EQ(RegisterMessage("SHOWCASTDRAWNOTICE"), draw);

  const std::uint32_t key = RegisterMessage("ShowcastHotKey");
  EXPECT_GE(key, kFirstRegisteredMessage);
  EXPECT_LE(key, kLastRegisteredMessage);
  EXPECT_NE(key, draw);
  EXPECT_NE(RegisterMessage("ShowcastDrawNotice2"), draw);
}

TEST(RegisterMessage, EmptyNameFails) {
  EXPECT_EQ(RegisterMessage(""), 0u);
}

// A range of two numbers, both ends included. Once it is full, a new name gets 0, while "A" still
// finds the number given to "a".
TEST(MessageRegistry, RunsOutAtTheEndOfItsRangeButKeepsEarlierNames) {
  MessageRegistry registry(0xFFFE, 0xFFFF);
  EXPECT_EQ(registry.Register("a"), 0xFFFEu);
  EXPECT_EQ(registry.Register("b"), 0xFFFFu);
  EXPECT_EQ(registry.Register("c"), 0u);
  EXPECT_EQ(registry.Register("A"), 0xFFFEu);
}

// One past 0xFFFFFFFF is 0 in 32 bits, so the registry must know it is full without comparing a
// wrapped counter.
TEST(MessageRegistry, RangeEndingAtTheTopValueDoesNotWrapToZero) {
  MessageRegistry registry(0xFFFFFFFF, 0xFFFFFFFF);
  EXPECT_EQ(registry.Register("only"), 0xFFFFFFFFu);
  EXPECT_EQ(registry.Register("next"), 0u);
}

TEST(MessageRegistry, ThreadsRegisteringTheSameNamesAgreeAndNamesStayDistinct) {
  MessageRegistry registry(kFirstRegisteredMessage, kLastRegisteredMessage);
  constexpr int kThreads = 4;
  constexpr int kNames = 200;
  // Sized before the threads start, so each appends to its own inner vector and none needs a lock.
  std::vector<std::vector<std::uint32_t>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int n = 0; n < kNames; ++n) {
        // Alternate the case so that folding is exercised under contention as well.
        std::string name = (t % 2 == 0 ? "name" : "NAME") + std::to_string(n);
        seen[static_cast<std::size_t>(t)].push_back(registry.Register(name));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Every thread asked in the same order, so equal lists mean equal numbers for each name.
  for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[static_cast<std::size_t>(t)], seen[0]);
  const std::set<std::uint32_t> distinct(seen[0].begin(), seen[0].end());
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kNames));
  EXPECT_EQ(distinct.count(0), 0u);
}

}  // namespace
}  // namespace showcast::platform
