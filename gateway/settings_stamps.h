// Challenges that cost the gateway no state: the gateway nonce it hands out is a stamp of the
// time, the request and its sender under a secret only the gateway knows, which it can check
// when settings come back with it.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "gateway/settings_wire.h"

namespace showcast::gateway {

// Where a settings datagram came from; a stamp holds only for the sender it was made for.
struct SettingsSender {
  std::array<std::uint8_t, 4> address{};  // IPv4, network order
  std::uint16_t port = 0;

  // "a.b.c.d"
  std::string AddressText() const;
  // "a.b.c.d:port"
  std::string Text() const;
};

inline constexpr std::size_t kStampSecretBytes = 32;
inline constexpr std::size_t kStampTimeBytes = 4;
inline constexpr std::size_t kStampTagBytes = kNonceBytes - kStampTimeBytes;
using StampSecret = std::array<std::uint8_t, kStampSecretBytes>;

class ChallengeStamps {
 public:
  using Clock = std::chrono::steady_clock;
  // Stamps count milliseconds from their epoch in four bytes; a gateway takes a new secret and
  // epoch before the count runs out, so no stamp is ever good twice.
  static constexpr Clock::duration kEpochLength = std::chrono::milliseconds(std::int64_t{1} << 31);

  ChallengeStamps(const StampSecret& secret, Clock::time_point epoch, Clock::duration lifetime);

  Clock::time_point Epoch() const { return epoch_; }

  // The gateway nonce for a challenge request: milliseconds since the epoch, four bytes
  // little-endian, then the first 12 bytes of HMAC-SHA256 under the secret of those four bytes,
  // the gateway's MAC, the client nonce and the sender's address and port (network order).
  Nonce Issue(const MacAddress& mac, const Nonce& clientNonce, const SettingsSender& sender,
              Clock::time_point now) const;
  // True when `stamp` was issued by Issue with these arguments less than the lifetime ago.
  bool Check(const Nonce& stamp, const MacAddress& mac, const Nonce& clientNonce,
             const SettingsSender& sender, Clock::time_point now) const;
  // When a stamp stops being good.
  Clock::time_point Expiry(const Nonce& stamp) const;

 private:
  std::array<std::uint8_t, kStampTagBytes> Tag(std::uint32_t issuedMs, const MacAddress& mac,
                                               const Nonce& clientNonce,
                                               const SettingsSender& sender) const;

  StampSecret secret_;
  Clock::time_point epoch_;
  Clock::duration lifetime_;
};

}  // namespace showcast::gateway
