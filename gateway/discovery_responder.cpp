#include "gateway/discovery_responder.h"

#include <utility>

namespace showcast::gateway {

DiscoveryResponder::DiscoveryResponder(GatewayIdentity identity, LogLine log)
    : reply_(BuildDiscoveryReply(identity)), log_(std::move(log)) {}

std::optional<DiscoveryReply> DiscoveryResponder::Answer(std::span<const std::uint8_t> datagram,
                                                         const std::string& sender) const {
  const auto kind = ReadDiscoveryRequest(datagram);
  if (!kind) return std::nullopt;
  switch (*kind) {
    case DiscoveryKind::Search:
      Log("discovery search from " + sender + ", replied");
      return reply_;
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
  if (log_) log_(line);
}

}  // namespace showcast::gateway
