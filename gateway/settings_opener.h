// Opening sealed settings with the gateway's password, on a thread of its own, so that the
// gateway's loop never waits for a password hash while it serves sessions.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "gateway/settings_wire.h"

namespace showcast::gateway {

struct OpenedWithKey {
  SettingsKey key{};
  OpenedSettings opened;
};

// Derives the key of the exchange a sealed settings message (one ReadSettingsEnvelope took)
// belongs to from `password`, and opens it. Nothing when the key cannot be derived.
std::optional<OpenedWithKey> OpenWithPassword(std::string_view password,
                                              std::span<const std::uint8_t> message);

class SettingsOpener {
 public:
  struct Done {
    std::uint64_t ticket = 0;
    std::optional<OpenedWithKey> result;
  };

  // `wake` is called on the opener's thread after each message is opened.
  SettingsOpener(std::string password, std::function<void()> wake, std::size_t maxWaiting = 8);
  // Finishes the message in hand; those still waiting are dropped.
  ~SettingsOpener();
  SettingsOpener(const SettingsOpener&) = delete;
  SettingsOpener& operator=(const SettingsOpener&) = delete;

  // Queues a sealed settings message; false when `maxWaiting` are already waiting.
  bool Submit(std::uint64_t ticket, SettingsMessage message);
  // The messages opened since the last call.
  std::vector<Done> TakeDone();

 private:
  struct Job {
    std::uint64_t ticket = 0;
    SettingsMessage message;
  };

  void Work();

  std::string password_;
  std::function<void()> wake_;
  std::size_t maxWaiting_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> waiting_;
  std::vector<Done> done_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace showcast::gateway
