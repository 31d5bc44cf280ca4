/*
 * Walks the option list of a raw DHCP message and returns the first four-byte server identifier it
 * meets. Each option's length is checked against the message's size before its data is read, so
 * the walk never runs past the end.
 */
#include "ipsetup/linux/dhcp_lease.h"

#include <array>
#include <cstring>

namespace showcast::iplinux {
namespace {

constexpr std::size_t kOptionsOffset = 240;  // fixed BOOTP part (236 bytes) and the magic cookie
constexpr std::array<unsigned char, 4> kMagicCookie = {99, 130, 83, 99};
constexpr unsigned char kPad = 0;
constexpr unsigned char kEnd = 255;
constexpr unsigned char kServerIdentifier = 54;

}  // namespace

std::optional<in_addr> DhcpServerIdentifier(std::span<const unsigned char> message) {
  if (message.size() < kOptionsOffset ||
      std::memcmp(message.data() + kOptionsOffset - kMagicCookie.size(), kMagicCookie.data(),
                  kMagicCookie.size()) != 0) {
    return std::nullopt;
  }
  std::size_t offset = kOptionsOffset;
  while (offset < message.size()) {
    const unsigned char code = message[offset];
    if (code == kEnd) break;
    if (code == kPad) {
      ++offset;
      continue;
    }
    if (offset + 1 >= message.size()) break;
    const std::size_t length = message[offset + 1];
    const std::size_t data = offset + 2;
    if (data + length > message.size()) break;
    if (code == kServerIdentifier && length == sizeof(in_addr)) {
      in_addr server{};
      std::memcpy(&server, message.data() + data, sizeof server);
      return server;
    }
    offset = data + length;
  }
  return std::nullopt;
}

}  // namespace showcast::iplinux
