// ICMP echo request and reply layouts.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace showcast::echoprobe {

// Bytes after the 8-byte ICMP header that every request carries and every reply must return.
constexpr std::size_t kCookieBytes = 8;
using Cookie = std::span<const std::uint8_t, kCookieBytes>;

struct EchoReply {
  std::uint16_t identifier = 0;
  std::uint16_t sequence = 0;
};

// The RFC 1071 ones'-complement sum over `bytes`, ready to store in network byte order.
std::uint16_t InternetChecksum(std::span<const std::uint8_t> bytes);

// An echo request (type 8) with checksum, carrying `cookie` as its data.
std::vector<std::uint8_t> BuildEchoRequest(std::uint16_t identifier, std::uint16_t sequence,
                                           Cookie cookie);

// The identifier and sequence of an echo reply (type 0, code 0, sound checksum) that returns
// `cookie`; nothing for any other message. `withIpHeader`: the bytes start with the IPv4 header,
// as raw sockets deliver them; datagram ICMP sockets hand over the ICMP message alone.
std::optional<EchoReply> ParseEchoReply(std::span<const std::uint8_t> bytes, bool withIpHeader,
                                        Cookie cookie);

}  // namespace showcast::echoprobe
