// Sending to the limited broadcast 255.255.255.255 on a PC without a default route. Windows sends
// such a datagram on the link whatever its routes; Linux finds no route for it and refuses with
// ENETUNREACH, which leaves a PC with a fixed address and no default gateway unable to search for
// gateways or send one its settings. Given each link explicitly, the kernel sends it there.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace showcast::platform {

// Sends `bytes` from the datagram socket `fd` to `to`. When `to` is the limited broadcast and the
// kernel has no route for it, the datagram goes out on every link that is up, broadcasts and has
// an IPv4 address (loopback excepted). True when it left whole at least once.
bool SendDatagram(int fd, std::span<const std::uint8_t> bytes, const sockaddr_in& to);

}  // namespace showcast::platform
