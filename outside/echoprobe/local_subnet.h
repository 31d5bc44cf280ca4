// The PC's own subnet: the interface that holds an address and the host addresses beside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace showcast::echoprobe {

class InterfaceAddresses {
 public:
  virtual ~InterfaceAddresses() = default;
  // The netmask of the local interface that holds `address`; nothing when none holds it.
  virtual std::optional<std::uint32_t> NetmaskOf(std::uint32_t address) = 0;
};

// Asks getifaddrs in the calling thread's network namespace.
class SystemInterfaceAddresses final : public InterfaceAddresses {
 public:
  std::optional<std::uint32_t> NetmaskOf(std::uint32_t address) override;
};

// At most `limit` host addresses of the subnet (`own`, `netmask`) other than `own`, the network
// and the broadcast address, starting just after `own` and wrapping round; none for a netmask
// whose bits are not contiguous.
std::vector<std::uint32_t> CandidateAddresses(std::uint32_t own, std::uint32_t netmask,
                                              std::size_t limit);

}  // namespace showcast::echoprobe
