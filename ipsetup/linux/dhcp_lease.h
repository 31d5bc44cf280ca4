// Reading dhcpcd's saved lease, which is the server's DHCP message as it arrived.
#pragma once

#include <netinet/in.h>

#include <optional>
#include <span>

namespace showcast::iplinux {

// The server identifier option of a DHCP message, or nullopt when the message is malformed or
// names no server.
std::optional<in_addr> DhcpServerIdentifier(std::span<const unsigned char> message);

}  // namespace showcast::iplinux
