/*
 * Tries an ordinary send first, and falls back to one send per usable interface address only when
 * the limited broadcast fails with ENETUNREACH. The fallback walks the system's interface list and
 * attaches the interface index and source address to each copy as control data, so the choice of
 * link holds for that one datagram and the socket's own settings stay as they were.
 */
#include "platform/limited_broadcast.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace showcast::platform {
namespace {

// Sends out of the interface `index`, from `source`, whatever the routing table holds.
bool SendOnLink(int fd, std::span<const std::uint8_t> bytes, const sockaddr_in& to, unsigned index,
                in_addr source) {
  // Aligned for cmsghdr because the header is written in place through a pointer into this buffer.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
  iovec piece{const_cast<std::uint8_t*>(bytes.data()), bytes.size()};
  msghdr message{};
  message.msg_name = const_cast<sockaddr_in*>(&to);
  message.msg_namelen = sizeof to;
  message.msg_iov = &piece;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = IPPROTO_IP;
  header->cmsg_type = IP_PKTINFO;
  header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
  in_pktinfo info{};
  info.ipi_ifindex = static_cast<int>(index);
  info.ipi_spec_dst = source;
  std::memcpy(CMSG_DATA(header), &info, sizeof info);
  return ::sendmsg(fd, &message, MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

}  // namespace

bool SendDatagram(int fd, std::span<const std::uint8_t> bytes, const sockaddr_in& to) {
  const ssize_t sent = ::sendto(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&to), sizeof to);
  if (sent == static_cast<ssize_t>(bytes.size())) return true;
  // A short send does not set errno, so it is ruled out before errno is read.
  if (sent >= 0 || errno != ENETUNREACH || to.sin_addr.s_addr != htonl(INADDR_BROADCAST)) {
    return false;
  }
  ifaddrs* interfaces = nullptr;
  if (::getifaddrs(&interfaces) != 0) return false;
  bool anyLeft = false;
  for (const ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
    // An interface with several IPv4 addresses has an entry for each, so it sends one copy per
    // address.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    const unsigned flags = entry->ifa_flags;
    if ((flags & IFF_UP) == 0 || (flags & IFF_BROADCAST) == 0 || (flags & IFF_LOOPBACK) != 0) {
      continue;
    }
    const unsigned index = ::if_nametoindex(entry->ifa_name);
    if (index == 0) continue;
    const in_addr source = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
    // The send stands left of the || so that an earlier success does not skip the remaining
    // interfaces.
    anyLeft = SendOnLink(fd, bytes, to, index, source) || anyLeft;
  }
  ::freeifaddrs(interfaces);
  return anyLeft;
}

}  // namespace showcast::platform
