#include "gateway/settings_admission.h"

#include <algorithm>

namespace showcast::gateway {

SettingsAdmission::SettingsAdmission(SettingsAdmissionLimits limits)
    : limits_(limits), tokens_(limits.derivationBurst) {}

void SettingsAdmission::Forget(Clock::time_point now) {
  std::erase_if(used_, [now](const UsedStamp& used) { return used.expires <= now; });
  std::erase_if(senders_, [&](const auto& entry) {
    const Sender& sender = entry.second;
    return !sender.opening && now - sender.lastWrong >= limits_.forgetAfter;
  });
}

bool SettingsAdmission::TakeToken(Clock::time_point now) {
  if (!started_) {
    started_ = true;
    refilledAt_ = now;
  }
  const double elapsed = std::chrono::duration<double>(now - refilledAt_).count();
  tokens_ = std::min(limits_.derivationBurst, tokens_ + elapsed * limits_.derivationsPerSecond);
  refilledAt_ = now;
  if (tokens_ < 1) return false;
  tokens_ -= 1;
  return true;
}

Admission SettingsAdmission::Admit(const std::string& sender, const Nonce& stamp,
                                   Clock::time_point stampExpires, Clock::time_point now) {
  Forget(now);
  if (std::any_of(used_.begin(), used_.end(),
                  [&](const UsedStamp& used) { return used.stamp == stamp; })) {
    return Admission::Replayed;
  }
  const auto known = senders_.find(sender);
  if (known != senders_.end()) {
    if (known->second.opening) return Admission::SenderBusy;
    if (now < known->second.heldUntil) return Admission::SenderHeld;
  }
  if (!TakeToken(now)) return Admission::GatewayBusy;
  // Only admitted stamps are kept, so the rate above bounds how many there are.
  used_.push_back({stamp, stampExpires});
  if (known != senders_.end()) {
    known->second.opening = true;
    return Admission::Admitted;
  }
  if (senders_.size() >= limits_.maxSenders) {
    const auto oldest = std::min_element(senders_.begin(), senders_.end(), [](auto& a, auto& b) {
      if (a.second.opening != b.second.opening) return !a.second.opening;
      return a.second.lastWrong < b.second.lastWrong;
    });
    if (!oldest->second.opening) senders_.erase(oldest);
  }
  // A sender with no wrong password yet is forgotten as if it had given one now.
  Sender entry;
  entry.lastWrong = now;
  entry.opening = true;
  senders_.emplace(sender, entry);
  return Admission::Admitted;
}

void SettingsAdmission::Settled(const std::string& sender, bool opened, bool wrongPassword,
                                Clock::time_point now) {
  const auto it = senders_.find(sender);
  if (it == senders_.end()) return;
  Sender& entry = it->second;
  entry.opening = false;
  if (!opened) {
    if (entry.wrongInARow == 0) senders_.erase(it);
    return;
  }
  if (!wrongPassword) {
    senders_.erase(it);
    return;
  }
  ++entry.wrongInARow;
  entry.lastWrong = now;
  const unsigned doublings = std::min(entry.wrongInARow - 1, 20u);
  const auto hold = std::min<std::chrono::milliseconds>(limits_.firstHold * (1LL << doublings),
                                                        limits_.longestHold);
  entry.heldUntil = now + hold;
}

SettingsAdmission::Clock::time_point SettingsAdmission::HeldUntil(const std::string& sender) const {
  const auto it = senders_.find(sender);
  return it == senders_.end() ? Clock::time_point{} : it->second.heldUntil;
}

}  // namespace showcast::gateway
