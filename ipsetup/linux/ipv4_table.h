// IPv4 addresses and default routes of the kernel's tables, read and replaced per interface.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ipsetup/linux/ip_status.h"
#include "ipsetup/linux/netlink_socket.h"

namespace showcast::iplinux {

struct Ipv4Address {
  int index = 0;
  in_addr address{};
  int prefixLength = 0;
  bool permanent = true;  // false when the address has a lifetime, as leased addresses do
};

struct DefaultRoute {
  int index = 0;  // the output interface; 0 for a route over several interfaces
  in_addr gateway{};
  unsigned char protocol = 0;  // who added it: RTPROT_DHCP for the DHCP client
  std::uint32_t metric = 0;    // the lowest metric wins among default routes
  bool hasGateway = true;      // false for a point-to-point link's route straight through it
};

// Adds the IPv4 address that an RTM_NEWADDR message's payload describes; other families and
// payloads too short for the fixed part add nothing.
void ParseAddress(std::span<const char> payload, std::vector<Ipv4Address>& addresses);

// Adds the route that an RTM_NEWROUTE message's payload describes when it is an IPv4 unicast
// default route of the main table.
void ParseRoute(std::span<const char> payload, std::vector<DefaultRoute>& routes);

// Every IPv4 address, in the kernel's order (an interface's primary address comes first).
IpStatus ReadIpv4Addresses(NetlinkSocket& socket, std::vector<Ipv4Address>& addresses);

// Default routes of the main table that name a gateway.
IpStatus ReadDefaultRoutes(NetlinkSocket& socket, std::vector<DefaultRoute>& routes);

// Removes every IPv4 address of interface `index`, then gives it `address`/`prefixLength`.
IpStatus ReplaceIpv4Addresses(NetlinkSocket& socket, int index, in_addr address, int prefixLength);

enum class Removal { kAll, kFixedOnly };

// Removes the IPv4 addresses of interface `index`: all, or only those without a lifetime.
IpStatus FlushIpv4Addresses(NetlinkSocket& socket, int index, Removal which);

// Removes the main table's default routes through interface `index`: all, or only those the DHCP
// client did not add.
IpStatus DeleteDefaultRoutes(NetlinkSocket& socket, int index, Removal which);

// The main table's default routes through interface `index` that the DHCP client did not add.
IpStatus ReadFixedDefaultRoutes(NetlinkSocket& socket, int index,
                                std::vector<DefaultRoute>& routes);

// Adds exactly this default route to the main table, after any of equal metric; a route that is
// already there counts as added. Every request names the output interface, so nothing of another
// interface is ever replaced.
IpStatus AddDefaultRoute(NetlinkSocket& socket, const DefaultRoute& route);

// Makes `gateway` the one default route through interface `index`. It keeps the metric of the
// interface's former default route; without one it takes a metric above every other interface's
// default route, so it never takes their traffic. Other interfaces' routes stay as they are.
IpStatus SetInterfaceDefaultRoute(NetlinkSocket& socket, int index, in_addr gateway);

// Dotted text of an address.
std::string DottedText(in_addr address);
// Parses strict dotted-quad text.
std::optional<in_addr> ParseDotted(std::string_view text);
// Dotted mask of a prefix length 0..32.
in_addr PrefixToMask(int prefixLength);
// Prefix length of a contiguous mask, or nullopt for masks such as 255.0.255.0.
std::optional<int> MaskToPrefix(in_addr mask);

}  // namespace showcast::iplinux
