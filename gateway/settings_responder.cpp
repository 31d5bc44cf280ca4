#include "gateway/settings_responder.h"

#include <algorithm>
#include <utility>

namespace showcast::gateway {
namespace {

std::string HoldText(SettingsResponder::Clock::duration left) {
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return std::to_string((ms + 999) / 1000) + " s";
}

}  // namespace

SettingsResponder::SettingsResponder(MacAddress mac, NetworkMove& move, NonceSource nonces,
                                     LogLine log, SettingsResponderLimits limits)
    : mac_(mac),
      move_(move),
      nonces_(std::move(nonces)),
      log_(std::move(log), limits.logLinesPerMinute),
      limits_(limits),
      admission_(limits.admission) {}

ChallengeStamps& SettingsResponder::Stamps(Clock::time_point now) {
  if (!stamps_ || now - stamps_->Epoch() >= ChallengeStamps::kEpochLength) {
    StampSecret secret{};
    const Nonce first = nonces_();
    const Nonce second = nonces_();
    std::copy(first.begin(), first.end(), secret.begin());
    std::copy(second.begin(), second.end(), secret.begin() + kNonceBytes);
    stamps_.emplace(secret, now, limits_.challengeLifetime);
  }
  return *stamps_;
}

SettingsStep SettingsResponder::Answer(std::span<const std::uint8_t> datagram,
                                       const SettingsSender& sender, Clock::time_point now) {
  log_.Flush(now);
  const auto envelope = ReadSettingsEnvelope(datagram);
  // Junk, answers meant for clients and messages to other gateways pass without a word, so that
  // they cannot flood the log.
  if (!envelope || envelope->header.gateway != mac_) return {};
  switch (envelope->header.type) {
    case SettingsMessageType::ChallengeRequest: {
      const Nonce stamp = Stamps(now).Issue(mac_, envelope->header.clientNonce, sender, now);
      Log("challenge", "settings challenge sent to " + sender.Text(), now);
      return {BuildChallenge(envelope->header, stamp), std::nullopt};
    }
    case SettingsMessageType::Settings:
      return Admit(*envelope, datagram, sender, now);
    default:
      return {};
  }
}

SettingsStep SettingsResponder::Admit(const SettingsEnvelope& envelope,
                                      std::span<const std::uint8_t> datagram,
                                      const SettingsSender& sender, Clock::time_point now) {
  // The stamp costs one HMAC to check, so settings the gateway never challenged cost it no
  // password hash.
  const ChallengeStamps& stamps = Stamps(now);
  const std::string from = sender.Text();
  if (!stamps.Check(envelope.gatewayNonce, mac_, envelope.header.clientNonce, sender, now)) {
    Log("no challenge",
        "settings from " + from + " answer no open challenge (replayed or late); ignored", now);
    return {};
  }
  const std::string address = sender.AddressText();
  switch (
      admission_.Admit(address, envelope.gatewayNonce, stamps.Expiry(envelope.gatewayNonce), now)) {
    case Admission::Admitted:
      return {std::nullopt,
              SettingsToOpen{envelope.header, envelope.gatewayNonce,
                             SettingsMessage(datagram.begin(), datagram.end()), sender}};
    case Admission::Replayed:
      Log("no challenge",
          "settings from " + from + " answer no open challenge (replayed or late); ignored", now);
      break;
    case Admission::SenderHeld:
      Log("held",
          "settings from " + from + " ignored: wrong passwords from " + address + ", held for " +
              HoldText(admission_.HeldUntil(address) - now),
          now);
      break;
    case Admission::SenderBusy:
      Log("busy",
          "settings from " + from + " ignored: earlier settings from " + address +
              " are being opened",
          now);
      break;
    case Admission::GatewayBusy:
    case Admission::None:
      Log("busy", "settings from " + from + " ignored: too many settings to open; try again", now);
      break;
  }
  return {};
}

std::optional<SettingsMessage> SettingsResponder::Finish(const SettingsToOpen& open,
                                                         const std::optional<OpenedWithKey>& result,
                                                         Clock::time_point now) {
  const std::string address = open.sender.AddressText();
  const std::string from = open.sender.Text();
  if (!result) {
    admission_.Settled(address, false, false, now);
    Log("cannot open", "settings from " + from + " not answered: they could not be opened now",
        now);
    return std::nullopt;
  }
  const OpenedSettings& opened = result->opened;
  admission_.Settled(address, true, !opened.authentic, now);
  const auto verdict = [&](SettingsVerdict v) {
    return BuildVerdict(open.header, open.gatewayNonce, result->key, v);
  };
  // Under a wrong password and after tampering alike the tag fails; the client, which sealed
  // them, is the one to tell which.
  if (!opened.authentic) {
    Log("refused",
        "settings from " + from + " refused: wrong password or altered on the way; " + address +
            " waits " + HoldText(admission_.HeldUntil(address) - now),
        now);
    return verdict(SettingsVerdict::Refused);
  }
  if (!opened.settings) {
    Log("not applied", "settings from " + from + " not applied: malformed fields", now);
    return verdict(SettingsVerdict::NotApplied);
  }
  const GatewaySettings& settings = *opened.settings;
  // A client resends when an answer is lost; the gateway is already where they put it.
  if (current_ == settings) {
    Log("same", "same settings again from " + from + "; already in place", now);
    return verdict(SettingsVerdict::Accepted);
  }
  if (const std::string problem = move_.MoveTo(settings); !problem.empty()) {
    Log("not applied", "settings from " + from + " not applied: " + problem, now);
    return verdict(SettingsVerdict::NotApplied);
  }
  current_ = settings;
  Log("accepted", "settings from " + from + " accepted: " + DescribeSettings(settings), now);
  return verdict(SettingsVerdict::Accepted);
}

void SettingsResponder::Log(std::string_view kind, const std::string& line, Clock::time_point now) {
  log_.Line(kind, line, now);
}

}  // namespace showcast::gateway
