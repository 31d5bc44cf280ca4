#include "outside/echoprobe/local_subnet.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

namespace showcast::echoprobe {
namespace {

std::uint32_t AddressOf(const sockaddr* socketAddress) {
  return ntohl(reinterpret_cast<const sockaddr_in*>(socketAddress)->sin_addr.s_addr);
}

bool IsContiguous(std::uint32_t netmask) {
  const std::uint32_t hostBits = ~netmask;
  return (hostBits & (hostBits + 1)) == 0;
}

}  // namespace

std::optional<std::uint32_t> SystemInterfaceAddresses::NetmaskOf(std::uint32_t address) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return std::nullopt;
  std::optional<std::uint32_t> netmask;
  for (const ifaddrs* entry = list; entry != nullptr && !netmask; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_netmask == nullptr ||
        entry->ifa_addr->sa_family != AF_INET)
      continue;
    if (AddressOf(entry->ifa_addr) == address) netmask = AddressOf(entry->ifa_netmask);
  }
  freeifaddrs(list);
  return netmask;
}

std::vector<std::uint32_t> CandidateAddresses(std::uint32_t own, std::uint32_t netmask,
                                              std::size_t limit) {
  std::vector<std::uint32_t> candidates;
  if (!IsContiguous(netmask)) return candidates;
  const std::uint32_t network = own & netmask;
  const std::uint32_t hostBits = ~netmask;
  const std::uint32_t broadcast = network | hostBits;
  const std::uint64_t subnetSize = static_cast<std::uint64_t>(hostBits) + 1;
  for (std::uint64_t step = 1; step < subnetSize && candidates.size() < limit; ++step) {
    const auto offset = static_cast<std::uint32_t>((own - network + step) % subnetSize);
    const std::uint32_t candidate = network | offset;
    if (candidate != network && candidate != broadcast) candidates.push_back(candidate);
  }
  return candidates;
}

}  // namespace showcast::echoprobe
