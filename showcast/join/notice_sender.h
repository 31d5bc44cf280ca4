// Tells the gateways on the network that this PC has connected or is leaving, from a socket of
// its own, so that any thread may send a notice without touching the main thread's search.
#pragma once

#include <string>
#include <string_view>

#include "showcast/join/discovery_client.h"
#include "showcast/join/discovery_wire.h"

namespace showcast::join {

// The loopback network's broadcast address: what reaches gateways listening on loopback.
inline constexpr std::string_view kLoopbackBroadcast = "127.255.255.255";

// Where notices about a session with `gatewayAddress` go: an address the user gave wins;
// otherwise a gateway on loopback is told through the loopback broadcast, since the limited
// broadcast leaves through the PC's network interfaces and never reaches it.
std::string NoticeDestinationFor(std::string_view gatewayAddress, std::string_view configured,
                                 bool configuredByUser);

class NoticeSender {
 public:
  // Notices go to `settings`' destination address and port, from the bind address and a port
  // the system picks, as the discovery port belongs to the search.
  explicit NoticeSender(DiscoverySettings settings);

  // Sends the notice of `kind` (Leaving or Connected) five times back to back; false if the
  // socket could not be opened or a send failed. Safe to call from any thread.
  bool Send(RequestKind kind) const;

 private:
  const DiscoverySettings settings_;
};

}  // namespace showcast::join
