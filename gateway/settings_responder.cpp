/*
 * Answers gateway-settings datagrams one at a time and keeps what must be remembered between them.
 * A request leaves an entry in open_; a sealed settings message has to use up such an entry before
 * its key is derived, its contents are opened and the move is made. current_ holds the settings
 * last moved to, so a repeat is accepted without a second move. Both are changed without a lock,
 * so calls to Answer must not overlap.
 */
#include "gateway/settings_responder.h"

#include <algorithm>
#include <utility>

namespace showcast::gateway {

// An empty log is allowed because Log tests it, but nonces is called untested and must hold a
// function.
SettingsResponder::SettingsResponder(MacAddress mac, std::string password, NetworkMove& move,
                                     NonceSource nonces, LogLine log,
                                     SettingsResponderLimits limits)
    : mac_(mac),
      password_(std::move(password)),
      move_(move),
      nonces_(std::move(nonces)),
      log_(std::move(log)),
      limits_(limits) {}

std::optional<SettingsMessage> SettingsResponder::Answer(std::span<const std::uint8_t> datagram,
                                                         const std::string& sender,
                                                         Clock::time_point now) {
  std::erase_if(open_, [now](const OpenChallenge& open) { return open.expires <= now; });
  const auto envelope = ReadSettingsEnvelope(datagram);
  // Junk, answers meant for clients and messages to other gateways pass without a word, so that
  // they cannot flood the log.
  if (!envelope || envelope->header.gateway != mac_) return std::nullopt;
  // Challenge and Verdict messages travel towards clients, so they get no answer even when they
  // carry this gateway's MAC.
  switch (envelope->header.type) {
    case SettingsMessageType::ChallengeRequest:
      return Challenge(envelope->header, sender, now);
    case SettingsMessageType::Settings:
      return Settle(*envelope, datagram, sender, now);
    default:
      return std::nullopt;
  }
}

SettingsMessage SettingsResponder::Challenge(const SettingsHeader& header,
                                             const std::string& sender, Clock::time_point now) {
  // New entries go to the back, so the front is the oldest: with a limit of 16, the 17th open
  // challenge drops the first. The limit must be at least 1, since pop_front needs an entry.
  if (open_.size() >= limits_.maxOpenChallenges) open_.pop_front();
  const Nonce gatewayNonce = nonces_();
  open_.push_back({gatewayNonce, header.clientNonce, now + limits_.challengeLifetime});
  Log("settings challenge sent to " + sender);
  return BuildChallenge(header, gatewayNonce);
}

// Both nonces must match the same entry. The entry is gone even if the message then fails to open,
// so another try needs a new challenge.
bool SettingsResponder::TakeChallenge(const SettingsEnvelope& envelope, Clock::time_point now) {
  const auto it = std::find_if(open_.begin(), open_.end(), [&](const OpenChallenge& open) {
    return open.gatewayNonce == envelope.gatewayNonce &&
           open.clientNonce == envelope.header.clientNonce && open.expires > now;
  });
  if (it == open_.end()) return false;
  open_.erase(it);
  return true;
}

std::optional<SettingsMessage> SettingsResponder::Settle(const SettingsEnvelope& envelope,
                                                         std::span<const std::uint8_t> datagram,
                                                         const std::string& sender,
                                                         Clock::time_point now) {
  // Each challenge opens one message only, so a captured message cannot be played again.
  if (!TakeChallenge(envelope, now)) {
    Log("settings from " + sender + " answer no open challenge (replayed or late); ignored");
    return std::nullopt;
  }
  // Key stretching is costly, so it waits until the message has matched an open challenge.
  const SettingsKey key =
      DeriveSettingsKey(password_, mac_, envelope.header.clientNonce, envelope.gatewayNonce);
  // Takes the whole datagram rather than envelope.sealed, because the tag also covers the
  // cleartext in front.
  const OpenedSettings opened = OpenSettings(datagram, key);
  // Under a wrong password and after tampering alike the tag fails; the client, which sealed
  // them, is the one to tell which.
  if (!opened.authentic) {
    Log("settings from " + sender + " refused: wrong password or altered on the way");
    return BuildVerdict(envelope.header, envelope.gatewayNonce, key, SettingsVerdict::Refused);
  }
  if (!opened.settings) {
    Log("settings from " + sender + " not applied: malformed fields");
    return BuildVerdict(envelope.header, envelope.gatewayNonce, key, SettingsVerdict::NotApplied);
  }
  const GatewaySettings& settings = *opened.settings;
  // A client resends when an answer is lost; the gateway is already where they put it.
  if (current_ == settings) {
    Log("same settings again from " + sender + "; already in place");
    return BuildVerdict(envelope.header, envelope.gatewayNonce, key, SettingsVerdict::Accepted);
  }
  // An empty string means the move succeeded. A failure returns before current_ is set, so the
  // same settings sent again are tried again instead of passing as already in place.
  if (const std::string problem = move_.MoveTo(settings); !problem.empty()) {
    Log("settings from " + sender + " not applied: " + problem);
    return BuildVerdict(envelope.header, envelope.gatewayNonce, key, SettingsVerdict::NotApplied);
  }
  current_ = settings;
  Log("settings from " + sender + " accepted: " + DescribeSettings(settings));
  return BuildVerdict(envelope.header, envelope.gatewayNonce, key, SettingsVerdict::Accepted);
}

void SettingsResponder::Log(const std::string& line) const {
  if (log_) log_(line);
}

}  // namespace showcast::gateway
