#include "outside/echoprobe/icmp_packet.h"

#include <algorithm>

namespace showcast::echoprobe {
namespace {

constexpr std::size_t kIcmpHeaderBytes = 8;
constexpr std::uint8_t kEchoReply = 0;
constexpr std::uint8_t kEchoRequest = 8;
constexpr std::uint8_t kProtocolIcmp = 1;

std::uint16_t ReadBig16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

void WriteBig16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<std::uint8_t>(value >> 8);
  bytes[at + 1] = static_cast<std::uint8_t>(value & 0xFF);
}

// The ICMP message inside an IPv4 packet; empty when the header is malformed or not ICMP.
std::span<const std::uint8_t> IcmpPayloadOf(std::span<const std::uint8_t> packet) {
  // The size test comes first because it guards the reads of bytes 0 and 9.
  if (packet.size() < 20 || (packet[0] >> 4) != 4 || packet[9] != kProtocolIcmp) return {};
  // The low four bits count 32-bit words: 0x45 gives 5 * 4 = 20 bytes, 0x46 gives 24 with options.
  const std::size_t headerBytes = static_cast<std::size_t>(packet[0] & 0x0F) * 4;
  if (headerBytes < 20 || headerBytes > packet.size()) return {};
  return packet.subspan(headerBytes);
}

}  // namespace

std::uint16_t InternetChecksum(std::span<const std::uint8_t> bytes) {
  std::uint32_t sum = 0;
  std::size_t at = 0;
  for (; at + 1 < bytes.size(); at += 2) sum += ReadBig16(bytes, at);
  // An odd last byte is the high half of a zero-padded word: 0xAB adds 0xAB00.
  if (at < bytes.size()) sum += static_cast<std::uint32_t>(bytes[at]) << 8;
  while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum & 0xFFFF);
}

std::vector<std::uint8_t> BuildEchoRequest(std::uint16_t identifier, std::uint16_t sequence,
                                           Cookie cookie) {
  std::vector<std::uint8_t> message(kIcmpHeaderBytes + kCookieBytes, 0);
  message[0] = kEchoRequest;
  WriteBig16(message, 4, identifier);
  WriteBig16(message, 6, sequence);
  std::copy(cookie.begin(), cookie.end(), message.begin() + kIcmpHeaderBytes);
  WriteBig16(message, 2, InternetChecksum(message));
  return message;
}

std::optional<EchoReply> ParseEchoReply(std::span<const std::uint8_t> bytes, bool withIpHeader,
                                        Cookie cookie) {
  const std::span<const std::uint8_t> message = withIpHeader ? IcmpPayloadOf(bytes) : bytes;
  if (message.size() < kIcmpHeaderBytes + kCookieBytes) return std::nullopt;
  if (message[0] != kEchoReply || message[1] != 0) return std::nullopt;
  if (InternetChecksum(message) != 0) return std::nullopt;
  if (!std::equal(cookie.begin(), cookie.end(), message.begin() + kIcmpHeaderBytes))
    return std::nullopt;
  return EchoReply{ReadBig16(message, 4), ReadBig16(message, 6)};
}

}  // namespace showcast::echoprobe
