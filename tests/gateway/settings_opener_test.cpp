/*
 * Checks that a SettingsOpener takes sealed settings under a ticket, opens them on its own thread,
 * calls back when one is done and keeps the results until TakeDone collects them. The second test
 * fills its bounded queue and destroys it with work left.
 */
#include "gateway/settings_opener.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace showcast::gateway {
namespace {

constexpr MacAddress kMac = {0x00, 0x12, 0x34, 0x56, 0x78, 0xAB};

// Seals under a key derived from the password and both nonces, so opening it takes the same
// derivation. `client` is the first byte of the client nonce and sets messages apart.
SettingsMessage Sealed(const std::string& password, std::uint8_t client) {
  const SettingsHeader header{SettingsMessageType::Settings, kMac, {client}};
  const Nonce gatewayNonce{0x42};
  const auto key = DeriveSettingsKey(password, kMac, header.clientNonce, gatewayNonce);
  const GatewaySettings settings{"10.0.0.77", "255.255.255.0", 26, 3, "Office", {}};
  return BuildSealedSettings(header, gatewayNonce, *key, settings);
}

// Counts the opener's wake-ups and lets a test wait for them, within a bound.
class Wakes {
 public:
  void Wake() {
    {
      const std::lock_guard lock(mutex_);
      ++count_;
    }
    changed_.notify_all();
  }
  // Tests the count rather than the signal, so wake-ups that came before the wait are not lost.
  // False after 10 seconds without enough of them.
  bool AwaitAtLeast(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return count_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

TEST(SettingsOpener, OpensOnItsOwnThreadAndHandsBackEachTicket) {
  Wakes wakes;
  std::atomic<bool> wokenOnThisThread{false};
  const auto test = std::this_thread::get_id();
  // Declared after what its callback refers to, so it is destroyed first.
  SettingsOpener opener("secret", [&] {
    if (std::this_thread::get_id() == test) wokenOnThisThread = true;
    wakes.Wake();
  });
  ASSERT_TRUE(opener.Submit(7, Sealed("secret", 1)));
  ASSERT_TRUE(opener.Submit(8, Sealed("guess", 2)));
  ASSERT_TRUE(opener.Submit(9, SettingsMessage(kSealedSettingsBytes, 0)));
  ASSERT_TRUE(wakes.AwaitAtLeast(3));
  // The password hashes ran on the opener's thread, not the one that submitted them.
  EXPECT_FALSE(wokenOnThisThread);
  const auto done = opener.TakeDone();
  ASSERT_EQ(done.size(), 3u);
  EXPECT_EQ(done[0].ticket, 7u);
  ASSERT_TRUE(done[0].result);
  EXPECT_TRUE(done[0].result->opened.authentic);
  ASSERT_TRUE(done[0].result->opened.settings);
  EXPECT_EQ(done[0].result->opened.settings->address, "10.0.0.77");
  EXPECT_EQ(done[1].ticket, 8u);
  ASSERT_TRUE(done[1].result);
  // A wrong password still gives a result, marked not authentic; bytes that are no settings
  // message give none.
  EXPECT_FALSE(done[1].result->opened.authentic);
  EXPECT_EQ(done[2].ticket, 9u);
  EXPECT_FALSE(done[2].result) << "no settings message at all";
  EXPECT_TRUE(opener.TakeDone().empty());
}

TEST(SettingsOpener, RefusesWorkBeyondItsQueueAndStopsWithWorkLeft) {
  std::vector<SettingsMessage> sealed;
  // Sealed in advance, because sealing derives a key too and would give the opener time to empty
  // its queue between submissions.
  for (std::uint8_t i = 0; i < 6; ++i) sealed.push_back(Sealed("secret", i));
  SettingsOpener opener("secret", {}, 2);
  int taken = 0;
  for (std::uint8_t i = 0; i < 6; ++i) taken += opener.Submit(i, sealed[i]) ? 1 : 0;
  // Two wait and at most one is in hand.
  EXPECT_GE(taken, 2);
  EXPECT_LE(taken, 3);
}

}  // namespace
}  // namespace showcast::gateway
