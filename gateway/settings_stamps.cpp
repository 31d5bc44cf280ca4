#include "gateway/settings_stamps.h"

#include <sodium.h>

#include <algorithm>
#include <stdexcept>

namespace showcast::gateway {
namespace {

std::uint32_t StampTime(const Nonce& stamp) {
  std::uint32_t ms = 0;
  for (std::size_t i = kStampTimeBytes; i-- > 0;) ms = (ms << 8) | stamp[i];
  return ms;
}

}  // namespace

std::string SettingsSender::AddressText() const {
  return std::to_string(address[0]) + "." + std::to_string(address[1]) + "." +
         std::to_string(address[2]) + "." + std::to_string(address[3]);
}

std::string SettingsSender::Text() const {
  return AddressText() + ":" + std::to_string(port);
}

ChallengeStamps::ChallengeStamps(const StampSecret& secret, Clock::time_point epoch,
                                 Clock::duration lifetime)
    : secret_(secret), epoch_(epoch), lifetime_(lifetime) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
}

std::array<std::uint8_t, kStampTagBytes> ChallengeStamps::Tag(std::uint32_t issuedMs,
                                                              const MacAddress& mac,
                                                              const Nonce& clientNonce,
                                                              const SettingsSender& sender) const {
  std::array<std::uint8_t, kStampTimeBytes + 6 + kNonceBytes + 4 + 2> input{};
  auto at = input.begin();
  for (std::size_t i = 0; i < kStampTimeBytes; ++i) {
    *at++ = static_cast<std::uint8_t>(issuedMs >> (8 * i));
  }
  at = std::copy(mac.begin(), mac.end(), at);
  at = std::copy(clientNonce.begin(), clientNonce.end(), at);
  at = std::copy(sender.address.begin(), sender.address.end(), at);
  *at++ = static_cast<std::uint8_t>(sender.port >> 8);
  *at = static_cast<std::uint8_t>(sender.port);
  std::array<std::uint8_t, crypto_auth_hmacsha256_BYTES> mac256{};
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, secret_.data(), secret_.size());
  crypto_auth_hmacsha256_update(&state, input.data(), input.size());
  crypto_auth_hmacsha256_final(&state, mac256.data());
  std::array<std::uint8_t, kStampTagBytes> tag{};
  std::copy_n(mac256.begin(), tag.size(), tag.begin());
  return tag;
}

Nonce ChallengeStamps::Issue(const MacAddress& mac, const Nonce& clientNonce,
                             const SettingsSender& sender, Clock::time_point now) const {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - epoch_).count();
  const auto issuedMs = static_cast<std::uint32_t>(ms);
  Nonce stamp{};
  for (std::size_t i = 0; i < kStampTimeBytes; ++i) {
    stamp[i] = static_cast<std::uint8_t>(issuedMs >> (8 * i));
  }
  const auto tag = Tag(issuedMs, mac, clientNonce, sender);
  std::copy(tag.begin(), tag.end(), stamp.begin() + kStampTimeBytes);
  return stamp;
}

bool ChallengeStamps::Check(const Nonce& stamp, const MacAddress& mac, const Nonce& clientNonce,
                            const SettingsSender& sender, Clock::time_point now) const {
  const std::uint32_t issuedMs = StampTime(stamp);
  const Clock::time_point issued = epoch_ + std::chrono::milliseconds(issuedMs);
  if (issued > now || now - issued >= lifetime_) return false;
  const auto tag = Tag(issuedMs, mac, clientNonce, sender);
  return sodium_memcmp(tag.data(), stamp.data() + kStampTimeBytes, tag.size()) == 0;
}

ChallengeStamps::Clock::time_point ChallengeStamps::Expiry(const Nonce& stamp) const {
  return epoch_ + std::chrono::milliseconds(StampTime(stamp)) + lifetime_;
}

}  // namespace showcast::gateway
