// Why discovery could not use its socket, told in words a user can act on.
#pragma once

#include <string>

#include "showcast/join/discovery_client.h"

namespace showcast::app {

// Tries the bind and the route a discovery run with `settings` needs and says which one fails
// and why (the port in use, no route to the broadcast address); a connect on a datagram socket
// only picks the route and sends nothing.
std::string DiscoverySocketProblem(const join::DiscoverySettings& settings);

}  // namespace showcast::app
