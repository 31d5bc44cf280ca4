// The lease file is the DHCP server's message as it arrived off the network: whatever its bytes,
// reading the server identifier stays inside them, and a server is only ever found in an option
// that lies wholly within the message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "ipsetup/linux/dhcp_lease.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto server = showcast::iplinux::DhcpServerIdentifier(std::span(data, size));
  if (!server) return 0;
  constexpr std::size_t kOptionsOffset = 240;
  if (size < kOptionsOffset + 6) std::abort();
  // The four address bytes must occur in the options, right after a 54/4 option header.
  bool found = false;
  for (std::size_t i = kOptionsOffset; i + 6 <= size && !found; ++i) {
    found = data[i] == 54 && data[i + 1] == 4 && std::memcmp(data + i + 2, &*server, 4) == 0;
  }
  if (!found) std::abort();
  return 0;
}
