// The platform under the library's local calls: where an adapter's IPv4 address and mask come
// from, the simulated PC or Linux, chosen once per process.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace showcast::gatelink {

using MacBytes = std::array<std::uint8_t, 6>;

// Dotted texts as the platform reports them; empty when the adapter has no address.
struct NetStatus {
  std::string address;
  std::string mask;
};

class NetStatusSource {
 public:
  virtual ~NetStatusSource() = default;

  // Whether the platform's adapters can be read at all.
  virtual bool Readable() = 0;
  // The settings of the first adapter with this MAC; nothing when none has it.
  virtual std::optional<NetStatus> ByMac(const MacBytes& mac) = 0;
  // The settings of the adapter of this service name; nothing when none has it.
  virtual std::optional<NetStatus> ByName(std::string_view name) = 0;
};

// The source this process uses: the simulated PC of $SHOWCAST_WORLD when it is set, else Linux:
// NetworkManager for the Wi-Fi devices it manages when it runs, the kernel's interfaces for the
// rest.
NetStatusSource& ProcessSource();

}  // namespace showcast::gatelink
