// Byte layouts of the discovery datagrams: the client's request and the gateway's reply.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "showcast/join/gateway_table.h"

namespace showcast::join {

// What a request asks of the gateways: its last byte.
enum class RequestKind : std::uint8_t { Search = 0, Leaving = 1, Connected = 2 };

inline constexpr std::string_view kRequestMagic = "RORURIZODIZU";
inline constexpr std::string_view kReplyMagic = "ZADEVESERVER";
inline constexpr std::size_t kRequestBytes = 13;
inline constexpr std::size_t kReplyBytes = 78;
// One byte more than a reply, so a longer datagram shows up as too long instead of cut to fit.
inline constexpr std::size_t kReceiveBufferBytes = kReplyBytes + 1;

using Request = std::array<std::uint8_t, kRequestBytes>;

// The request datagram for `kind`.
Request BuildRequest(RequestKind kind);

// The gateway a received datagram describes, or nothing unless it is exactly one well-formed reply.
std::optional<GatewayEntry> ParseReply(std::span<const std::uint8_t> datagram);

}  // namespace showcast::join
