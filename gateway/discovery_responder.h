// Answers discovery datagrams on the gateway's behalf.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "gateway/discovery_reply.h"
#include "gateway/log_line.h"

namespace showcast::gateway {

class DiscoveryResponder {
 public:
  DiscoveryResponder(GatewayIdentity identity, LogLine log);

  // The reply owed to a datagram from `sender`, if any: searches get one, notices are only
  // logged, anything else is ignored without a word so that junk cannot flood the log.
  std::optional<DiscoveryReply> Answer(std::span<const std::uint8_t> datagram,
                                       const std::string& sender) const;

 private:
  void Log(const std::string& line) const;

  DiscoveryReply reply_;
  LogLine log_;
};

}  // namespace showcast::gateway
