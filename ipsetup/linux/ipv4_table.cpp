/*
 * Turns the kernel's IPv4 address and default route messages into lists and changes those tables
 * through a NetlinkSocket that the caller has already opened. Removals read first: a dump passes
 * messages to ParseAddress or ParseRoute, the entries are filtered by interface index and origin,
 * and what remains is deleted one acknowledged request at a time. Nothing ties these requests
 * together, so a failure midway leaves the earlier changes in place.
 */
#include "ipsetup/linux/ipv4_table.h"

#include <arpa/inet.h>
#include <linux/if_addr.h>
#include <linux/rtnetlink.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

namespace showcast::iplinux {
namespace {

in_addr AddressFrom(std::span<const char> data) {
  in_addr address{};
  if (data.size() == sizeof address) std::memcpy(&address, data.data(), sizeof address);
  return address;
}

}  // namespace

void ParseAddress(std::span<const char> payload, std::vector<Ipv4Address>& addresses) {
  ifaddrmsg message{};
  if (payload.size() < sizeof message) return;
  std::memcpy(&message, payload.data(), sizeof message);
  if (message.ifa_family != AF_INET) return;
  Ipv4Address entry;
  entry.index = static_cast<int>(message.ifa_index);
  entry.prefixLength = message.ifa_prefixlen;
  // The header has room for only the low eight flag bits; an IFA_FLAGS attribute carries all 32
  // and replaces them, so the flags are judged only after the attributes have been walked.
  std::uint32_t flags = message.ifa_flags;
  // Makes the order of the attributes irrelevant: IFA_LOCAL overwrites an earlier IFA_ADDRESS, and
  // a later IFA_ADDRESS no longer overwrites IFA_LOCAL.
  bool haveLocal = false;
  ForEachAttribute(payload.subspan(NLMSG_ALIGN(sizeof message)),
                   [&](std::uint16_t type, std::span<const char> data) {
                     // IFA_LOCAL is the interface's own address; IFA_ADDRESS is the peer's on
                     // point-to-point links.
                     if (type == IFA_LOCAL) {
                       entry.address = AddressFrom(data);
                       haveLocal = true;
                     } else if (type == IFA_ADDRESS && !haveLocal) {
                       entry.address = AddressFrom(data);
                     } else if (type == IFA_FLAGS && data.size() == sizeof flags) {
                       std::memcpy(&flags, data.data(), sizeof flags);
                     }
                   });
  entry.permanent = (flags & IFA_F_PERMANENT) != 0;
  addresses.push_back(entry);
}

void ParseRoute(std::span<const char> payload, std::vector<DefaultRoute>& routes) {
  rtmsg message{};
  if (payload.size() < sizeof message) return;
  std::memcpy(&message, payload.data(), sizeof message);
  if (message.rtm_family != AF_INET || message.rtm_dst_len != 0 || message.rtm_type != RTN_UNICAST)
    return;
  // The header's table field is one byte, so numbers above 255 fit only in RTA_TABLE. The test for
  // the main table therefore waits until the attributes have been read.
  std::uint32_t table = message.rtm_table;
  DefaultRoute route;
  route.protocol = message.rtm_protocol;
  // A route over several next hops keeps them in a nested attribute that is not read here, so it
  // ends up with index 0 and no gateway.
  bool haveGateway = false;
  ForEachAttribute(payload.subspan(NLMSG_ALIGN(sizeof message)),
                   [&](std::uint16_t type, std::span<const char> data) {
                     if (type == RTA_TABLE && data.size() == sizeof table) {
                       std::memcpy(&table, data.data(), sizeof table);
                     } else if (type == RTA_GATEWAY && data.size() == sizeof(in_addr)) {
                       route.gateway = AddressFrom(data);
                       haveGateway = true;
                     } else if (type == RTA_OIF && data.size() == sizeof route.index) {
                       std::memcpy(&route.index, data.data(), sizeof route.index);
                     } else if (type == RTA_PRIORITY && data.size() == sizeof route.metric) {
                       std::memcpy(&route.metric, data.data(), sizeof route.metric);
                     }
                   });
  route.hasGateway = haveGateway;
  if (table == RT_TABLE_MAIN) routes.push_back(route);
}

namespace {

IpStatus DeleteAddress(NetlinkSocket& socket, const Ipv4Address& entry) {
  NetlinkRequest request(RTM_DELADDR, NLM_F_ACK);
  ifaddrmsg message{};
  message.ifa_family = AF_INET;
  message.ifa_prefixlen = static_cast<unsigned char>(entry.prefixLength);
  message.ifa_index = static_cast<unsigned>(entry.index);
  request.AppendFixed(message);
  request.AppendAttribute(IFA_LOCAL, &entry.address, sizeof entry.address);
  return socket.Change(request);
}

rtmsg DefaultRouteMessage(unsigned char protocol) {
  rtmsg message{};
  message.rtm_family = AF_INET;
  message.rtm_table = RT_TABLE_MAIN;
  message.rtm_protocol = protocol;
  message.rtm_scope = RT_SCOPE_UNIVERSE;
  message.rtm_type = RTN_UNICAST;
  return message;
}

// Gateway, output interface and metric name one route exactly: without the interface the kernel
// would take any default route of that metric, another interface's included.
void AppendRouteKey(NetlinkRequest& request, const DefaultRoute& route) {
  request.AppendAttribute(RTA_GATEWAY, &route.gateway, sizeof route.gateway);
  request.AppendAttribute(RTA_OIF, &route.index, sizeof route.index);
  request.AppendAttribute(RTA_PRIORITY, &route.metric, sizeof route.metric);
}

IpStatus DeleteDefaultRoute(NetlinkSocket& socket, const DefaultRoute& route) {
  NetlinkRequest request(RTM_DELROUTE, NLM_F_ACK);
  rtmsg message = DefaultRouteMessage(RTPROT_UNSPEC);
  // In a delete request RTPROT_UNSPEC and RT_SCOPE_NOWHERE act as wildcards, so the route is found
  // whoever added it and whatever its scope; AppendRouteKey does the narrowing.
  message.rtm_scope = RT_SCOPE_NOWHERE;
  request.AppendFixed(message);
  AppendRouteKey(request, route);
  const IpStatus status = socket.Change(request);
  return !status.ok() && status.systemError == ESRCH ? IpStatus::Ok() : status;
}

// The main table's default routes, those of point-to-point links without a gateway included.
IpStatus ReadEveryDefaultRoute(NetlinkSocket& socket, std::vector<DefaultRoute>& routes) {
  routes.clear();
  NetlinkRequest request(RTM_GETROUTE, NLM_F_DUMP);
  rtmsg message{};
  message.rtm_family = AF_INET;
  request.AppendFixed(message);
  return socket.Dump(request, [&](std::uint16_t type, std::span<const char> payload) {
    if (type == RTM_NEWROUTE) ParseRoute(payload, routes);
  });
}

}  // namespace

IpStatus ReadIpv4Addresses(NetlinkSocket& socket, std::vector<Ipv4Address>& addresses) {
  addresses.clear();
  NetlinkRequest request(RTM_GETADDR, NLM_F_DUMP);
  ifaddrmsg message{};
  message.ifa_family = AF_INET;
  request.AppendFixed(message);
  return socket.Dump(request, [&](std::uint16_t type, std::span<const char> payload) {
    if (type == RTM_NEWADDR) ParseAddress(payload, addresses);
  });
}

IpStatus ReadDefaultRoutes(NetlinkSocket& socket, std::vector<DefaultRoute>& routes) {
  IpStatus status = ReadEveryDefaultRoute(socket, routes);
  // This also runs after a failed dump, so on an error the list may hold only part of the routes.
  std::erase_if(routes, [](const DefaultRoute& route) { return !route.hasGateway; });
  return status;
}

IpStatus FlushIpv4Addresses(NetlinkSocket& socket, int index, Removal which) {
  std::vector<Ipv4Address> existing;
  IpStatus status = ReadIpv4Addresses(socket, existing);
  if (!status.ok()) return status;
  // Secondary addresses go with their primary, so later deletions may find nothing left.
  for (const Ipv4Address& entry : existing) {
    if (entry.index != index || (which == Removal::kFixedOnly && !entry.permanent)) continue;
    status = DeleteAddress(socket, entry);
    if (!status.ok() && status.systemError != EADDRNOTAVAIL) return status;
  }
  return IpStatus::Ok();
}

IpStatus DeleteDefaultRoutes(NetlinkSocket& socket, int index, Removal which) {
  std::vector<DefaultRoute> routes;
  IpStatus status = ReadDefaultRoutes(socket, routes);
  if (!status.ok()) return status;
  for (const DefaultRoute& route : routes) {
    // A route marked RTPROT_DHCP is the client's own and stays under kFixedOnly. Routes without a
    // gateway do not get this far, because ReadDefaultRoutes drops them.
    if (route.index != index || (which == Removal::kFixedOnly && route.protocol == RTPROT_DHCP))
      continue;
    status = DeleteDefaultRoute(socket, route);
    if (!status.ok()) return status;
  }
  return IpStatus::Ok();
}

IpStatus ReadFixedDefaultRoutes(NetlinkSocket& socket, int index,
                                std::vector<DefaultRoute>& routes) {
  IpStatus status = ReadDefaultRoutes(socket, routes);
  std::erase_if(routes, [index](const DefaultRoute& route) {
    return route.index != index || route.protocol == RTPROT_DHCP;
  });
  return status;
}

// The flush comes first, so an error from the final request leaves the interface without its
// former IPv4 addresses. prefixLength must be 0 to 32, as it is narrowed to one byte without a
// check.
IpStatus ReplaceIpv4Addresses(NetlinkSocket& socket, int index, in_addr address, int prefixLength) {
  IpStatus status = FlushIpv4Addresses(socket, index, Removal::kAll);
  if (!status.ok()) return status;
  NetlinkRequest request(RTM_NEWADDR, NLM_F_CREATE | NLM_F_REPLACE | NLM_F_ACK);
  ifaddrmsg message{};
  message.ifa_family = AF_INET;
  message.ifa_prefixlen = static_cast<unsigned char>(prefixLength);
  message.ifa_index = static_cast<unsigned>(index);
  request.AppendFixed(message);
  request.AppendAttribute(IFA_LOCAL, &address, sizeof address);
  request.AppendAttribute(IFA_ADDRESS, &address, sizeof address);
  if (prefixLength < 31) {
    in_addr broadcast{};
    broadcast.s_addr = address.s_addr | ~PrefixToMask(prefixLength).s_addr;
    request.AppendAttribute(IFA_BROADCAST, &broadcast, sizeof broadcast);
  }
  return socket.Change(request);
}

IpStatus AddDefaultRoute(NetlinkSocket& socket, const DefaultRoute& route) {
  // NLM_F_APPEND lets a second route of the same metric join the first, where NLM_F_REPLACE could
  // push out an existing one.
  NetlinkRequest request(RTM_NEWROUTE, NLM_F_CREATE | NLM_F_APPEND | NLM_F_ACK);
  // A route with no recorded origin is stored as static. Otherwise the protocol is kept, so a
  // later kFixedOnly removal can still tell the DHCP client's routes from the rest.
  request.AppendFixed(
      DefaultRouteMessage(route.protocol == RTPROT_UNSPEC ? RTPROT_STATIC : route.protocol));
  AppendRouteKey(request, route);
  const IpStatus status = socket.Change(request);
  return !status.ok() && status.systemError == EEXIST ? IpStatus::Ok() : status;
}

IpStatus SetInterfaceDefaultRoute(NetlinkSocket& socket, int index, in_addr gateway) {
  // A VPN's or other point-to-point default route has no gateway and counts all the same.
  std::vector<DefaultRoute> routes;
  IpStatus status = ReadEveryDefaultRoute(socket, routes);
  if (!status.ok()) return status;
  DefaultRoute wanted{index, gateway, RTPROT_STATIC, 0, true};
  const auto own = std::find_if(routes.begin(), routes.end(), [index](const DefaultRoute& route) {
    return route.index == index && route.hasGateway;
  });
  if (own != routes.end()) {
    wanted.metric = own->metric;
  } else {
    // Without a gateway route of its own the interface ranks last: routes with metrics 0, 100 and
    // 600 give 601, and with no routes at all the metric stays 0. UINT32_MAX is kept as it is
    // because adding 1 would wrap to 0, the most preferred metric.
    for (const DefaultRoute& other : routes) {
      wanted.metric =
          std::max(wanted.metric, other.metric == UINT32_MAX ? other.metric : other.metric + 1);
    }
  }
  // The new route goes in before the old ones go, so a refused gateway leaves the interface's
  // routes as they were.
  status = AddDefaultRoute(socket, wanted);
  if (!status.ok()) return status;
  for (const DefaultRoute& route : routes) {
    // The list was read before the addition, so an entry with the wanted gateway and metric is one
    // that was already present; deleting it would remove the very route just asked for.
    if (route.index != index || !route.hasGateway ||
        (route.gateway.s_addr == gateway.s_addr && route.metric == wanted.metric))
      continue;
    status = DeleteDefaultRoute(socket, route);
    if (!status.ok()) return status;
  }
  return IpStatus::Ok();
}

std::string DottedText(in_addr address) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

std::optional<in_addr> ParseDotted(std::string_view text) {
  // The longest valid text has 15 characters. The copy below is needed because inet_pton wants a
  // terminated string, which a string_view need not be.
  if (text.empty() || text.size() >= INET_ADDRSTRLEN) return std::nullopt;
  const std::string terminated(text);
  in_addr address{};
  // inet_pton takes only the four-part decimal form, unlike inet_aton's octal and short forms.
  if (inet_pton(AF_INET, terminated.c_str(), &address) != 1) return std::nullopt;
  return address;
}

in_addr PrefixToMask(int prefixLength) {
  in_addr mask{};
  // Prefix 24 shifts all ones left by 8, giving 0xffffff00 or 255.255.255.0. Prefix 0 is handled
  // apart because shifting a 32-bit value by 32 is undefined; a prefix above 32 would make the
  // shift count negative, so callers must stay within range.
  const std::uint32_t host = prefixLength <= 0 ? 0u : ~std::uint32_t{0} << (32 - prefixLength);
  mask.s_addr = htonl(host);
  return mask;
}

std::optional<int> MaskToPrefix(in_addr mask) {
  const std::uint32_t host = ntohl(mask.s_addr);
  const int ones = std::countl_one(host);
  if (ones < 32 && (host << ones) != 0) return std::nullopt;
  return ones;
}

}  // namespace showcast::iplinux
