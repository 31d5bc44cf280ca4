/*
 * Turns one datagram into a reply or nothing, with ReadDiscoveryRequest deciding first whether it
 * is a request at all. Answering changes no member; Advertise is what alters the address that
 * later replies carry.
 */
#include "gateway/discovery_responder.h"

#include <utility>

namespace showcast::gateway {

DiscoveryResponder::DiscoveryResponder(GatewayIdentity identity, std::string fixedAddress,
                                       LogLine log)
    : identity_(std::move(identity)),
      fixedAddress_(std::move(fixedAddress)),
      log_(std::move(log)) {}

std::optional<DiscoveryReply> DiscoveryResponder::Answer(std::span<const std::uint8_t> datagram,
                                                         const std::string& sender,
                                                         const std::string& arrivedAt) const {
  const auto kind = ReadDiscoveryRequest(datagram);
  if (!kind) return std::nullopt;
  switch (*kind) {
    case DiscoveryKind::Search: {
      // Works on a copy, so an address chosen for one search does not carry over to the next.
      GatewayIdentity identity = identity_;
      identity.addressText = fixedAddress_.empty() ? arrivedAt : fixedAddress_;
      Log("discovery search from " + sender + ", replied with address " + identity.addressText);
      return BuildDiscoveryReply(identity);
    }
    // The notices return nothing, which tells the caller to send no datagram.
    case DiscoveryKind::Leaving:
      Log("leaving notice from " + sender);
      return std::nullopt;
    case DiscoveryKind::Connected:
      Log("connected notice from " + sender);
      return std::nullopt;
  }
  return std::nullopt;
}

void DiscoveryResponder::Log(const std::string& line) const {
  // The log callback may be unset, and the line is then dropped.
  if (log_) log_(line);
}

}  // namespace showcast::gateway
