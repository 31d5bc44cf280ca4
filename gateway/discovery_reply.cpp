/*
 * Writes a reply field by field at fixed offsets into a zeroed array, and reads a request by its
 * exact size, its magic and one kind byte. Neither direction keeps state between calls.
 */
#include "gateway/discovery_reply.h"

#include <algorithm>
#include <cstring>

namespace showcast::gateway {
namespace {

void CopyCut(std::string_view text, std::span<std::uint8_t> field) {
  // Shorter text leaves the rest of the field zero, and longer text fills it with no terminator.
  const std::size_t n = std::min(text.size(), field.size());
  std::memcpy(field.data(), text.data(), n);
}

}  // namespace

DiscoveryReply BuildDiscoveryReply(const GatewayIdentity& identity) {
  DiscoveryReply reply{};
  const std::span<std::uint8_t> bytes(reply);
  CopyCut(kDiscoveryReplyMagic, bytes.first(kDiscoveryReplyMagic.size()));

  std::string address = identity.addressText;
  if (identity.addressNewline) address += '\n';
  CopyCut(address, bytes.subspan(kReplyAddressOffset, kReplyAddressBytes));

  // Low byte first: port 14671 is 0x394F and goes out as 4F, then 39.
  reply[kReplyPortOffset] = static_cast<std::uint8_t>(identity.sessionPort & 0xFF);
  reply[kReplyPortOffset + 1] = static_cast<std::uint8_t>(identity.sessionPort >> 8);

  // The field's last byte stays zero: the name is always terminated.
  CopyCut(identity.name, bytes.subspan(kReplyNameOffset, kMaxGatewayNameBytes));

  reply[kReplyModesOffset] = identity.modes.mode800x600 ? 1 : 0;
  reply[kReplyModesOffset + 1] = identity.modes.mode1024x768 ? 1 : 0;
  reply[kReplyModesOffset + 2] = identity.modes.mode1280x1024 ? 1 : 0;
  reply[kReplyPasswordOffset] = identity.passwordRequired ? 1 : 0;
  CopyCut(identity.macHex, bytes.subspan(kReplyMacOffset, kReplyMacBytes));
  return reply;
}

std::optional<DiscoveryKind> ReadDiscoveryRequest(std::span<const std::uint8_t> datagram) {
  // The exact size also keeps the compare and the kind byte at index 12 within the datagram.
  if (datagram.size() != kDiscoveryRequestBytes) return std::nullopt;
  if (std::memcmp(datagram.data(), kDiscoveryRequestMagic.data(), kDiscoveryRequestMagic.size()) !=
      0) {
    return std::nullopt;
  }
  const std::uint8_t kind = datagram[kDiscoveryRequestMagic.size()];
  // Kinds run from 0 without gaps, so one upper bound is enough: 2 passes and 3 is refused.
  if (kind > static_cast<std::uint8_t>(DiscoveryKind::Connected)) return std::nullopt;
  return static_cast<DiscoveryKind>(kind);
}

}  // namespace showcast::gateway
