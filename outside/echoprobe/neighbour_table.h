// The kernel's IPv4 neighbour table: which addresses some host has claimed by answering ARP.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_set>

namespace showcast::echoprobe {

class NeighbourTable {
 public:
  virtual ~NeighbourTable() = default;
  // Addresses whose entry is complete, with a hardware address learned from an ARP answer.
  virtual std::unordered_set<std::uint32_t> ResolvedAddresses() = 0;
};

// Reads the table of the calling thread's network namespace from procfs.
class ProcArpTable final : public NeighbourTable {
 public:
  std::unordered_set<std::uint32_t> ResolvedAddresses() override;
};

// The complete entries of /proc/net/arp text; lines it cannot read are left out.
std::unordered_set<std::uint32_t> ParseResolvedArpEntries(std::string_view text);

}  // namespace showcast::echoprobe
