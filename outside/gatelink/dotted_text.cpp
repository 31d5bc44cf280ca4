#include "outside/gatelink/dotted_text.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace showcast::gatelink {

std::string CanonicalDotted(std::string_view text) {
  // A longer text cannot be a dotted IPv4 address, and inet_pton needs a terminated copy.
  if (text.empty() || text.size() >= kDottedBufferSize) return kNoAddress;
  const std::string terminated(text);
  in_addr parsed{};
  if (::inet_pton(AF_INET, terminated.c_str(), &parsed) != 1) return kNoAddress;
  char formatted[INET_ADDRSTRLEN] = {};
  if (::inet_ntop(AF_INET, &parsed, formatted, sizeof formatted) == nullptr) return kNoAddress;
  return formatted;
}

void WriteDotted(char* buffer, std::string_view text) {
  if (buffer == nullptr) return;
  const std::size_t length = std::min(text.size(), kDottedBufferSize - 1);
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
}

}  // namespace showcast::gatelink
