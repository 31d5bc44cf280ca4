#include "outside/echoprobe/address_text.h"

#include <arpa/inet.h>

#include <cstring>

namespace showcast::echoprobe {

std::optional<std::uint32_t> ParseDottedAddress(const char* text) {
  if (text == nullptr) return std::nullopt;
  in_addr parsed{};
  // inet_pton takes only the four-part decimal form, unlike inet_aton's "1.2.3" or hex parts.
  if (inet_pton(AF_INET, text, &parsed) != 1) return std::nullopt;
  return ntohl(parsed.s_addr);
}

void WriteDottedAddress(std::uint32_t address, char* slot) {
  in_addr raw{};
  raw.s_addr = htonl(address);
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &raw, text, sizeof text);
  static_assert(INET_ADDRSTRLEN <= kAddressSlotBytes);
  std::memcpy(slot, text, std::strlen(text) + 1);
}

}  // namespace showcast::echoprobe
