// The kernel's interface table: names, hardware addresses and up/down state.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ipsetup/linux/ip_status.h"
#include "ipsetup/linux/netlink_socket.h"

namespace showcast::iplinux {

using MacAddress = std::array<std::uint8_t, 6>;

struct Link {
  int index = 0;
  std::string name;
  bool hasMac = false;  // a 6-byte hardware address; tunnels and loopback have none that counts
  MacAddress mac{};
  bool loopback = false;
  bool up = false;  // administratively up
};

// Every interface in the calling thread's network namespace, in kernel index order.
IpStatus ReadLinks(NetlinkSocket& socket, std::vector<Link>& links);

// The first interface that is not loopback and carries `mac`; kNoSuchAdapter when none.
IpStatus FindLinkByMac(NetlinkSocket& socket, const MacAddress& mac, Link& link);

// Asks the kernel to set the interface administratively up or down.
IpStatus SetLinkUp(NetlinkSocket& socket, int index, bool up);

// Parses 12 hexadecimal digits without separators, either case.
bool ParseMacText(std::string_view text, MacAddress& mac);

}  // namespace showcast::iplinux
