// Which sealed settings earn a key derivation: each stamp once, one at a time per sender, a
// sender that gave wrong passwords only after a delay that doubles with each one, and all
// senders together no faster than a steady rate.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <string>

#include "gateway/settings_wire.h"

namespace showcast::gateway {

struct SettingsAdmissionLimits {
  // Derivations for all senders together: a bucket of this many that refills at this rate.
  double derivationsPerSecond = 5;
  double derivationBurst = 5;
  // After the first wrong password in a row a sender waits this long, after each further one
  // twice as long as before, up to the longest hold.
  std::chrono::milliseconds firstHold{1000};
  std::chrono::milliseconds longestHold{300000};
  // A sender's wrong passwords are forgotten this long after its last one.
  std::chrono::milliseconds forgetAfter{900000};
  // Senders remembered at once; beyond it the one whose last wrong password is oldest goes.
  std::size_t maxSenders = 4096;
};

enum class Admission {
  None = 0,
  Admitted,     // derive the key; report the outcome with Settled
  Replayed,     // its stamp opened settings before
  SenderHeld,   // the sender gave wrong passwords and waits
  SenderBusy,   // settings of the same sender are being opened
  GatewayBusy,  // every sender's share of derivations is used up
};

class SettingsAdmission {
 public:
  using Clock = std::chrono::steady_clock;

  explicit SettingsAdmission(SettingsAdmissionLimits limits = {});

  // Whether settings from `sender` with the checked stamp `stamp`, good until `stampExpires`,
  // earn a derivation now.
  Admission Admit(const std::string& sender, const Nonce& stamp, Clock::time_point stampExpires,
                  Clock::time_point now);
  // What became of admitted settings: `wrongPassword` when their tag did not hold. Also for
  // admitted settings that were never opened, with `opened` false.
  void Settled(const std::string& sender, bool opened, bool wrongPassword, Clock::time_point now);
  // Until when a sender is held; a time in the past when it is not.
  Clock::time_point HeldUntil(const std::string& sender) const;

 private:
  struct Sender {
    unsigned wrongInARow = 0;
    Clock::time_point lastWrong{};
    Clock::time_point heldUntil{};
    bool opening = false;
  };
  struct UsedStamp {
    Nonce stamp;
    Clock::time_point expires;
  };

  void Forget(Clock::time_point now);
  bool TakeToken(Clock::time_point now);

  SettingsAdmissionLimits limits_;
  std::map<std::string, Sender> senders_;
  std::deque<UsedStamp> used_;
  double tokens_;
  Clock::time_point refilledAt_{};
  bool started_ = false;
};

}  // namespace showcast::gateway
