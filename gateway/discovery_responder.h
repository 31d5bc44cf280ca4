// Answers discovery datagrams on the gateway's behalf.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "gateway/discovery_reply.h"
#include "gateway/log_line.h"

namespace showcast::gateway {

class DiscoveryResponder {
 public:
  // Replies advertise fixedAddress when it is set; else each one advertises the local address
  // its search arrived at, so that a client is never sent to an address that is not ours.
  DiscoveryResponder(GatewayIdentity identity, std::string fixedAddress, LogLine log);

  // The reply owed to a datagram from `sender` that arrived at the local address `arrivedAt`,
  // if any: searches get one, notices are only logged, anything else is ignored without a word
  // so that junk cannot flood the log.
  std::optional<DiscoveryReply> Answer(std::span<const std::uint8_t> datagram,
                                       const std::string& sender,
                                       const std::string& arrivedAt) const;
  // From now on replies advertise `address`, as a gateway moved to it by its settings does.
  void Advertise(std::string address) { fixedAddress_ = std::move(address); }
  // True when replies take their address from the arrival address of the search.
  bool NeedsArrivalAddress() const { return fixedAddress_.empty(); }

 private:
  void Log(const std::string& line) const;

  GatewayIdentity identity_;
  std::string fixedAddress_;
  LogLine log_;
};

}  // namespace showcast::gateway
