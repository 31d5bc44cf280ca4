// Arbitrary datagrams on the discovery port, read by both sides: the client's reply parser and
// the gateway's request reader.
#include <cstddef>
#include <cstdint>
#include <span>

#include "gateway/discovery_reply.h"
#include "showcast/join/discovery_wire.h"
#include "showcast/join/gateway_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> datagram(data, size);
  (void)showcast::gateway::ReadDiscoveryRequest(datagram);
  if (const auto entry = showcast::join::ParseReply(datagram)) {
    // Every text of a row must end inside its field.
    if (entry->AddressView().size() > 15 || entry->NameView().size() > 32 ||
        entry->MacView().size() > 12) {
      __builtin_trap();
    }
    showcast::join::GatewayTable table;
    table.Append(*entry);
    if (!table.Contains(*entry)) __builtin_trap();
  }
  return 0;
}
