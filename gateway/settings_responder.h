// The gateway's side of the settings exchange: hands out challenges, opens sealed settings with
// its password, moves the gateway once per change, and says what became of them.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "gateway/log_line.h"
#include "gateway/network_move.h"
#include "gateway/settings_wire.h"

namespace showcast::gateway {

struct SettingsResponderLimits {
  // A challenge not answered within this long is forgotten, and settings sealed with it refused.
  std::chrono::milliseconds challengeLifetime{5000};
  // Open challenges kept at once; a newer one pushes out the oldest.
  std::size_t maxOpenChallenges = 16;
};

class SettingsResponder {
 public:
  using Clock = std::chrono::steady_clock;
  using NonceSource = std::function<Nonce()>;

  // `move` must outlive the responder.
  SettingsResponder(MacAddress mac, std::string password, NetworkMove& move, NonceSource nonces,
                    LogLine log, SettingsResponderLimits limits = {});

  // The answer owed to a datagram from `sender`, if any. Only well-formed messages to this
  // gateway's MAC are answered; settings sealed with a challenge that is unknown, expired or
  // already used are refused without an answer.
  std::optional<SettingsMessage> Answer(std::span<const std::uint8_t> datagram,
                                        const std::string& sender, Clock::time_point now);

 private:
  struct OpenChallenge {
    Nonce gatewayNonce;
    Nonce clientNonce;
    Clock::time_point expires;
  };

  SettingsMessage Challenge(const SettingsHeader& header, const std::string& sender,
                            Clock::time_point now);
  std::optional<SettingsMessage> Settle(const SettingsEnvelope& envelope,
                                        std::span<const std::uint8_t> datagram,
                                        const std::string& sender, Clock::time_point now);
  // Removes the open challenge the envelope answers; false when there is none.
  bool TakeChallenge(const SettingsEnvelope& envelope, Clock::time_point now);
  void Log(const std::string& line) const;

  MacAddress mac_;
  std::string password_;
  NetworkMove& move_;
  NonceSource nonces_;
  LogLine log_;
  SettingsResponderLimits limits_;
  std::deque<OpenChallenge> open_;
  std::optional<GatewaySettings> current_;
};

}  // namespace showcast::gateway
