// Byte layouts of discovery on UDP: the clients' 13-byte requests and a gateway's 78-byte reply.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace showcast::gateway {

inline constexpr std::uint16_t kDefaultDiscoveryPort = 14671;
inline constexpr std::uint16_t kDefaultSessionPort = 14671;

inline constexpr std::string_view kDiscoveryRequestMagic = "RORURIZODIZU";
inline constexpr std::size_t kDiscoveryRequestBytes = 13;

inline constexpr std::string_view kDiscoveryReplyMagic = "ZADEVESERVER";
inline constexpr std::size_t kDiscoveryReplyBytes = 78;
inline constexpr std::size_t kReplyAddressOffset = 12;
inline constexpr std::size_t kReplyAddressBytes = 15;
inline constexpr std::size_t kReplyPortOffset = 27;
inline constexpr std::size_t kReplyNameOffset = 29;
inline constexpr std::size_t kReplyNameBytes = 33;    // up to 32 characters and a zero
inline constexpr std::size_t kReplyModesOffset = 62;  // 800x600, 1024x768, 1280x1024
inline constexpr std::size_t kReplyPasswordOffset = 65;
inline constexpr std::size_t kReplyMacOffset = 66;
inline constexpr std::size_t kReplyMacBytes = 12;

inline constexpr std::size_t kMaxGatewayNameBytes = kReplyNameBytes - 1;

enum class DiscoveryKind : std::uint8_t {
  Search = 0,     // asks every gateway to reply
  Leaving = 1,    // the client is leaving the gateway's network
  Connected = 2,  // the client has joined the gateway's network
};

struct DisplayModes {
  bool mode800x600 = true;
  bool mode1024x768 = true;
  bool mode1280x1024 = false;
};

struct GatewayIdentity {
  std::string addressText = "192.168.1.253";  // dotted IPv4, at most 15 characters
  bool addressNewline = false;                // quirk: a newline byte after the address text
  std::uint16_t sessionPort = kDefaultSessionPort;
  std::string name = "KRV20 Gateway";
  DisplayModes modes;
  bool passwordRequired = false;
  std::string macHex = "0012345678AB";  // 12 upper-case hex digits
};

using DiscoveryReply = std::array<std::uint8_t, kDiscoveryReplyBytes>;

// Text fields are cut to fit their field, so a reply never carries more than its layout holds.
DiscoveryReply BuildDiscoveryReply(const GatewayIdentity& identity);

// The kind of a well-formed request; nothing for any other datagram.
std::optional<DiscoveryKind> ReadDiscoveryRequest(std::span<const std::uint8_t> datagram);

}  // namespace showcast::gateway
