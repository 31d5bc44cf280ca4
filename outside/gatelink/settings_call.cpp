#include "outside/gatelink/settings_call.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "gateway/unique_fd.h"
#include "platform/limited_broadcast.h"

namespace showcast::gatelink {
namespace {

using Clock = std::chrono::steady_clock;
using gateway::SettingsEnvelope;
using gateway::SettingsMessage;
using gateway::SettingsMessageType;
using gateway::SettingsVerdict;

// A gateway answers a challenge request at once; opening the settings costs it one password
// hash, well under 250 ms. Past these waits the datagram is taken as lost and the exchange starts
// afresh.
constexpr auto kChallengeWait = std::chrono::milliseconds(500);
constexpr auto kVerdictWait = std::chrono::milliseconds(1000);

struct Received {
  SettingsEnvelope envelope;
  std::vector<std::uint8_t> bytes;
};

using Wanted = std::function<bool(const SettingsEnvelope&, std::span<const std::uint8_t>)>;

class SettingsSocket {
 public:
  explicit SettingsSocket(const SettingsLink& link) {
    fd_ = gateway::UniqueFd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd_) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    const int on = 1;
    ::setsockopt(fd_.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    // Any port: the gateway answers to the port a request came from.
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd_.get(), reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
      throw std::runtime_error(std::string("bind: ") + std::strerror(errno));
    }
    to_.sin_family = AF_INET;
    to_.sin_port = htons(link.port);
    if (inet_pton(AF_INET, link.broadcast.c_str(), &to_.sin_addr) != 1) {
      throw std::runtime_error("'" + link.broadcast + "' is not a dotted IPv4 address");
    }
  }

  // False when the datagram could not leave, for want of a route for example.
  bool Send(const SettingsMessage& message) {
    return platform::SendDatagram(fd_.get(), message, to_);
  }

  // The first datagram before `until` that is a well-formed message and `wanted`; others,
  // answers to other clients among them, are passed over.
  std::optional<Received> Await(Clock::time_point until, const Wanted& wanted) {
    std::array<std::uint8_t, gateway::kMaxSettingsMessageBytes + 1> buffer{};
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd watched{fd_.get(), POLLIN, 0};
      const int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno != EINTR) return std::nullopt;
      if (ready <= 0) continue;
      const ssize_t length = ::recv(fd_.get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (length <= 0) continue;
      const std::span<const std::uint8_t> bytes(buffer.data(), static_cast<std::size_t>(length));
      const auto envelope = gateway::ReadSettingsEnvelope(bytes);
      if (!envelope || !wanted(*envelope, bytes)) continue;
      return Received{*envelope, {bytes.begin(), bytes.end()}};
    }
  }

 private:
  gateway::UniqueFd fd_;
  sockaddr_in to_{};
};

bool Answers(const SettingsEnvelope& envelope, SettingsMessageType type,
             const gateway::SettingsHeader& asked) {
  return envelope.header.type == type && envelope.header.gateway == asked.gateway &&
         envelope.header.clientNonce == asked.clientNonce;
}

}  // namespace

std::int32_t SendGatewaySettings(const gateway::MacAddress& mac,
                                 const gateway::GatewaySettings& settings,
                                 std::string_view password, const SettingsLink& link) {
  SettingsSocket socket(link);
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(link.timeoutMs);
  while (Clock::now() < deadline) {
    // Each try is a whole new exchange: the gateway opens every challenge once only.
    gateway::SettingsHeader header{SettingsMessageType::ChallengeRequest, mac,
                                   gateway::RandomNonce()};
    if (!socket.Send(gateway::BuildChallengeRequest(header))) return kSettingsNoAnswer;
    const auto challenge =
        socket.Await(std::min(Clock::now() + kChallengeWait, deadline),
                     [&](const SettingsEnvelope& envelope, std::span<const std::uint8_t>) {
                       return Answers(envelope, SettingsMessageType::Challenge, header);
                     });
    if (!challenge) continue;
    const gateway::Nonce gatewayNonce = challenge->envelope.gatewayNonce;
    const auto derived =
        gateway::DeriveSettingsKey(password, mac, header.clientNonce, gatewayNonce);
    // The password hash needs its memory; without it nothing can be sealed.
    if (!derived) return kSettingsNoAnswer;
    const gateway::SettingsKey& key = *derived;
    if (!socket.Send(gateway::BuildSealedSettings(header, gatewayNonce, key, settings))) {
      return kSettingsNoAnswer;
    }
    // Only a refusal comes unauthenticated, as the gateway could not know our key; a verdict
    // that claims more must prove it was made under that key.
    const auto verdict =
        socket.Await(std::min(Clock::now() + kVerdictWait, deadline),
                     [&](const SettingsEnvelope& envelope, std::span<const std::uint8_t> bytes) {
                       return Answers(envelope, SettingsMessageType::Verdict, header) &&
                              envelope.gatewayNonce == gatewayNonce &&
                              (envelope.verdict == SettingsVerdict::Refused ||
                               gateway::VerdictAuthentic(bytes, key));
                     });
    if (!verdict) continue;
    switch (verdict->envelope.verdict) {
      case SettingsVerdict::Accepted:
        return kSettingsAccepted;
      case SettingsVerdict::Refused:
        return kSettingsWrongPassword;
      default:
        return kSettingsNotApplied;
    }
  }
  return kSettingsNoAnswer;
}

}  // namespace showcast::gatelink
