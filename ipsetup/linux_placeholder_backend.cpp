/*
 * Answers the interface queries with the C library's own listings and refuses configuration.
 * Adapters merges the per-address entries of getifaddrs into one record for each interface name,
 * while InterfaceCount is the size of what InterfaceIndexes returns. Nothing is kept between
 * calls, so each answer shows the system at that moment.
 */
#include "ipsetup/linux_placeholder_backend.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netpacket/packet.h>

#include <algorithm>
#include <cstring>

#include "ipsetup/nic_records.h"

namespace showcast::ipsetup {
namespace {

// Anything but an IPv4 address gives empty text, null included, since an entry may come without a
// netmask.
std::string DottedText(const sockaddr* address) {
  if (address == nullptr || address->sa_family != AF_INET) return {};
  char text[INET_ADDRSTRLEN] = {};
  sockaddr_in ipv4{};
  std::memcpy(&ipv4, address, sizeof ipv4);
  inet_ntop(AF_INET, &ipv4.sin_addr, text, sizeof text);
  return text;
}

// Finds the record by name or appends a new one. The reference is valid only until the next
// append, which may move the vector's elements.
AdapterInfo& Entry(std::vector<AdapterInfo>& adapters, const char* name) {
  auto found = std::find_if(adapters.begin(), adapters.end(),
                            [name](const AdapterInfo& info) { return info.name == name; });
  if (found != adapters.end()) return *found;
  AdapterInfo info;
  info.description = name;
  info.name = name;
  info.interfaceIndex = if_nametoindex(name);
  adapters.push_back(info);
  return adapters.back();
}

}  // namespace

// The count includes the loopback interface, which Adapters leaves out, so it can exceed the
// number of adapters. A failed listing gives 0.
std::uint32_t LinuxPlaceholderBackend::InterfaceCount() {
  auto indexes = InterfaceIndexes();
  return indexes ? static_cast<std::uint32_t>(indexes->size()) : 0;
}

AdapterList LinuxPlaceholderBackend::Adapters() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {ListStatus::kUnreadable, {}};
  AdapterList result{ListStatus::kOk, {}};
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // getifaddrs may return an entry without an address, so the pointer must be checked before its
    // family is read.
    if (entry->ifa_addr == nullptr || (entry->ifa_flags & IFF_LOOPBACK) != 0) continue;
    if (entry->ifa_addr->sa_family == AF_PACKET) {
      sockaddr_ll link{};
      std::memcpy(&link, entry->ifa_addr, sizeof link);
      // Only six-byte hardware addresses are taken. An interface with another kind still gets a
      // record if it has an IPv4 address.
      if (link.sll_halen != 6) continue;
      std::copy_n(link.sll_addr, 6, Entry(result.adapters, entry->ifa_name).mac.begin());
    } else if (entry->ifa_addr->sa_family == AF_INET) {
      AdapterInfo& info = Entry(result.adapters, entry->ifa_name);
      if (!info.address.empty()) continue;
      info.address = DottedText(entry->ifa_addr);
      info.mask = DottedText(entry->ifa_netmask);
    }
  }
  freeifaddrs(list);
  if (result.adapters.empty()) result.status = ListStatus::kNoData;
  return result;
}

std::optional<std::vector<std::uint32_t>> LinuxPlaceholderBackend::InterfaceIndexes() {
  struct if_nameindex* names = if_nameindex();
  if (names == nullptr) return std::nullopt;
  std::vector<std::uint32_t> indexes;
  // The array has no length; an entry with index 0 ends it.
  for (const struct if_nameindex* name = names; name->if_index != 0; ++name) {
    indexes.push_back(name->if_index);
  }
  if_freenameindex(names);
  return indexes;
}

// With the session refused, NIC_SpecifyNicAdapter stops at its connection check and does not reach
// SelectAdapter.
SessionCode LinuxPlaceholderBackend::OpenConfiguration() {
  return kConnectFailed;
}

std::int32_t LinuxPlaceholderBackend::EnableDhcp9x(const std::string&) {
  return kDhcpAlreadyEnabled;
}

std::int32_t LinuxPlaceholderBackend::EnableStatic9x(const std::string&, const std::string&,
                                                     const std::string&, const std::string&) {
  return kStatic9xWriteFailed;
}

}  // namespace showcast::ipsetup
