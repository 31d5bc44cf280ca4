#include "showcast/join/discovery_wire.h"

#include <algorithm>

namespace showcast::join {
namespace {

constexpr std::size_t kAddressOffset = 12;
constexpr std::size_t kPortOffset = 27;
constexpr std::size_t kNameOffset = 29;
constexpr std::size_t kModeSupportOffset = 62;
constexpr std::size_t kPasswordFlagOffset = 65;
constexpr std::size_t kMacOffset = 66;

// Some gateways end the address with a newline instead of a zero, so every newline becomes a
// zero; the other bytes of the field stay as they came, for the duplicate check to compare.
void CopyAddressField(std::span<const std::uint8_t> field, GatewayEntry& entry) {
  std::transform(field.begin(), field.end(), entry.address.begin(),
                 [](std::uint8_t byte) { return byte == '\n' ? '\0' : static_cast<char>(byte); });
}

}  // namespace

Request BuildRequest(RequestKind kind) {
  Request request{};
  std::copy(kRequestMagic.begin(), kRequestMagic.end(), request.begin());
  request[kRequestMagic.size()] = static_cast<std::uint8_t>(kind);
  return request;
}

std::optional<GatewayEntry> ParseReply(std::span<const std::uint8_t> datagram) {
  if (datagram.size() != kReplyBytes) return std::nullopt;
  if (!std::equal(kReplyMagic.begin(), kReplyMagic.end(), datagram.begin())) return std::nullopt;

  GatewayEntry entry;
  CopyAddressField(datagram.subspan(kAddressOffset, kAddressFieldBytes), entry);
  entry.port = static_cast<std::uint16_t>(datagram[kPortOffset] | (datagram[kPortOffset + 1] << 8));
  // The last name byte stays zero, so a gateway that fills the whole field still reads as 32 chars.
  std::transform(datagram.begin() + kNameOffset,
                 datagram.begin() + kNameOffset + kNameFieldBytes - 1, entry.name.begin(),
                 [](std::uint8_t byte) { return static_cast<char>(byte); });
  std::copy_n(datagram.begin() + kModeSupportOffset, kDisplayModeCount, entry.modeSupport.begin());
  // The flag is a signed byte: 0x80 is negative and so means no password.
  entry.passwordRequired = static_cast<std::int8_t>(datagram[kPasswordFlagOffset]) > 0 ? 1 : 0;
  std::transform(datagram.begin() + kMacOffset, datagram.begin() + kMacOffset + kMacTextBytes,
                 entry.macText.begin(), [](std::uint8_t byte) { return static_cast<char>(byte); });
  return entry;
}

}  // namespace showcast::join
