#include "gateway/settings_opener.h"

#include <utility>

namespace showcast::gateway {

std::optional<OpenedWithKey> OpenWithPassword(std::string_view password,
                                              std::span<const std::uint8_t> message) {
  const auto envelope = ReadSettingsEnvelope(message);
  if (!envelope || envelope->header.type != SettingsMessageType::Settings) return std::nullopt;
  const auto key = DeriveSettingsKey(password, envelope->header.gateway,
                                     envelope->header.clientNonce, envelope->gatewayNonce);
  if (!key) return std::nullopt;
  return OpenedWithKey{*key, OpenSettings(message, *key)};
}

SettingsOpener::SettingsOpener(std::string password, std::function<void()> wake,
                               std::size_t maxWaiting)
    : password_(std::move(password)), wake_(std::move(wake)), maxWaiting_(maxWaiting) {
  thread_ = std::thread([this] { Work(); });
}

SettingsOpener::~SettingsOpener() {
  {
    const std::lock_guard lock(mutex_);
    stop_.store(true);
  }
  changed_.notify_all();
  thread_.join();
}

bool SettingsOpener::Submit(std::uint64_t ticket, SettingsMessage message) {
  {
    const std::lock_guard lock(mutex_);
    if (waiting_.size() >= maxWaiting_) return false;
    waiting_.push_back({ticket, std::move(message)});
  }
  changed_.notify_one();
  return true;
}

std::vector<SettingsOpener::Done> SettingsOpener::TakeDone() {
  const std::lock_guard lock(mutex_);
  return std::exchange(done_, {});
}

void SettingsOpener::Work() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return stop_.load() || !waiting_.empty(); });
      if (stop_.load()) return;
      job = std::move(waiting_.front());
      waiting_.pop_front();
    }
    Done done{job.ticket, OpenWithPassword(password_, job.message)};
    {
      const std::lock_guard lock(mutex_);
      done_.push_back(std::move(done));
    }
    if (wake_) wake_();
  }
}

}  // namespace showcast::gateway
