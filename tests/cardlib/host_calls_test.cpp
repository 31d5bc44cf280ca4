/*
 * Plays the host for the card library's helpers: the program defines the two host functions with C
 * linkage and default visibility, and they record what reaches them. The tests call the helpers
 * and then read those records, which are globals shared by the whole program.
 */
#include "cardlib/host_calls.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

// This test program is the host: it exports what a card library looks for.
namespace {
std::vector<std::uint32_t> pumpedMs;
std::string shownText;
std::string shownCaption;
}  // namespace

extern "C" __attribute__((visibility("default"))) void ShowcastHostPump(std::uint32_t waitMs) {
  pumpedMs.push_back(waitMs);
  // Really sleeps, so that time passes in a wait that spends its slices here.
  std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
}

extern "C" __attribute__((visibility("default"))) void ShowcastHostMessageBox(const char* text,
                                                                              const char* caption) {
  shownText = text;
  shownCaption = caption;
}

namespace showcast::cardlib {
namespace {

TEST(HostCalls, WaitsKeepTheHostsMessagesFlowingInShortSlices) {
  pumpedMs.clear();
  const auto start = std::chrono::steady_clock::now();
  WaitPumping(std::chrono::milliseconds(45));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(45));
  ASSERT_FALSE(pumpedMs.empty());
  // With exact sleeps 45 ms could go as 10, 10, 10, 10 and 5. Sleeps may overrun, so the range of
  // each slice is checked and not their number.
  for (const std::uint32_t slice : pumpedMs) {
    EXPECT_GE(slice, 1u);
    EXPECT_LE(slice, 10u);
  }
}

TEST(HostCalls, MessagesReachTheHostsMessageBox) {
  ShowHostMessage("It doesn't support this data type", "PrismCard");
  EXPECT_EQ(shownText, "It doesn't support this data type");
  EXPECT_EQ(shownCaption, "PrismCard");
}

}  // namespace
}  // namespace showcast::cardlib
