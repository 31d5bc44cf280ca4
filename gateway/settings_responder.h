// The gateway's side of the settings exchange: hands out stamped challenges, admits sealed
// settings for a key derivation, moves the gateway once per change, and says what became of them.
// Everything but the derivation itself runs on the gateway's loop.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "gateway/log_line.h"
#include "gateway/network_move.h"
#include "gateway/settings_admission.h"
#include "gateway/settings_opener.h"
#include "gateway/settings_stamps.h"
#include "gateway/settings_wire.h"

namespace showcast::gateway {

struct SettingsResponderLimits {
  // Settings sealed for a challenge older than this are ignored.
  std::chrono::milliseconds challengeLifetime{5000};
  SettingsAdmissionLimits admission;
  // Log lines of one kind written per minute; the rest are counted.
  std::size_t logLinesPerMinute = 5;
};

// Sealed settings admitted for a key derivation: open them with OpenWithPassword, off the loop,
// and hand the outcome to SettingsResponder::Finish.
struct SettingsToOpen {
  SettingsHeader header;
  Nonce gatewayNonce{};
  SettingsMessage message;
  SettingsSender sender;
};

// What one datagram earned: an answer to send at once, or settings to open first.
struct SettingsStep {
  std::optional<SettingsMessage> answer;
  std::optional<SettingsToOpen> open;
};

class SettingsResponder {
 public:
  using Clock = std::chrono::steady_clock;
  using NonceSource = std::function<Nonce()>;

  // `move` must outlive the responder; `nonces` gives the challenge stamps' secrets.
  SettingsResponder(MacAddress mac, NetworkMove& move, NonceSource nonces, LogLine log,
                    SettingsResponderLimits limits = {});

  // What a datagram from `sender` earns. Only well-formed messages to this gateway's MAC are
  // answered; settings whose stamp does not check, or was used, get nothing.
  SettingsStep Answer(std::span<const std::uint8_t> datagram, const SettingsSender& sender,
                      Clock::time_point now);
  // The verdict on admitted settings, given what opening them gave; nothing when their key
  // could not be derived. Every admitted SettingsToOpen must come back here once.
  std::optional<SettingsMessage> Finish(const SettingsToOpen& open,
                                        const std::optional<OpenedWithKey>& result,
                                        Clock::time_point now);
  // Writes the counts of log lines held back whose minute is over.
  void FlushLog(Clock::time_point now) { log_.Flush(now); }
  // When FlushLog has something to write; nothing when it has not.
  std::optional<Clock::time_point> NextLogFlush() const { return log_.NextFlush(); }

 private:
  ChallengeStamps& Stamps(Clock::time_point now);
  SettingsStep Admit(const SettingsEnvelope& envelope, std::span<const std::uint8_t> datagram,
                     const SettingsSender& sender, Clock::time_point now);
  void Log(std::string_view kind, const std::string& line, Clock::time_point now);

  MacAddress mac_;
  NetworkMove& move_;
  NonceSource nonces_;
  RepeatedLineLimit log_;
  SettingsResponderLimits limits_;
  std::optional<ChallengeStamps> stamps_;
  SettingsAdmission admission_;
  std::optional<GatewaySettings> current_;
};

}  // namespace showcast::gateway
