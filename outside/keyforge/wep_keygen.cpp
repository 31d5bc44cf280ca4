/*
 * Derives four WEP keys from a passphrase, using a small generator for 5-byte keys and an MD5
 * digest for 13-byte keys. Nothing random enters, so equal input gives equal keys. generateWepKeys
 * turns away an empty passphrase before either helper runs.
 */
#include "outside/keyforge/wep_keygen.h"

#include <nettle/md5.h>

#include <array>

namespace showcast::keyforge {
namespace {

std::vector<uint8_t> generateWep40(std::string_view passphrase) {
  std::array<uint8_t, 4> fold{};
  for (std::size_t i = 0; i < passphrase.size(); ++i) {
    // Every fourth character lands on the same byte: "abcde" folds to 04 62 63 64, which gives the
    // seed 0x64636204.
    fold[i % fold.size()] ^= static_cast<uint8_t>(passphrase[i]);
  }
  uint32_t x = static_cast<uint32_t>(fold[0]) | static_cast<uint32_t>(fold[1]) << 8 |
               static_cast<uint32_t>(fold[2]) << 16 | static_cast<uint32_t>(fold[3]) << 24;
  std::vector<uint8_t> keys(kWepKeyCount * kWep40KeyBytes);
  for (uint8_t& byte : keys) {
    // Unsigned arithmetic wraps modulo 2^32 as the generator needs. The state runs on through all
    // 20 bytes; a seed of 0 gives 0x26 first.
    x = x * 0x343FDu + 0x269EC3u;
    byte = static_cast<uint8_t>(x >> 16);
  }
  return keys;
}

std::vector<uint8_t> generateWep104(std::string_view passphrase) {
  constexpr std::size_t kRepeatedBytes = 64;
  std::array<uint8_t, kRepeatedBytes> repeated{};
  for (std::size_t i = 0; i < repeated.size(); ++i) {
    // The modulo needs a non-empty passphrase. Characters past the 64th have no effect.
    repeated[i] = static_cast<uint8_t>(passphrase[i % passphrase.size()]);
  }
  md5_ctx md5{};
  md5_init(&md5);
  md5_update(&md5, repeated.size(), repeated.data());
  std::array<uint8_t, MD5_DIGEST_SIZE> digest{};
  md5_digest(&md5, digest.size(), digest.data());

  std::vector<uint8_t> keys;
  keys.reserve(kWepKeyCount * kWep104KeyBytes);
  for (std::size_t k = 0; k < kWepKeyCount; ++k) {
    keys.insert(keys.end(), digest.begin(), digest.begin() + kWep104KeyBytes);
  }
  return keys;
}

}  // namespace

std::optional<std::vector<uint8_t>> generateWepKeys(std::string_view passphrase,
                                                    std::size_t keyLengthBytes) {
  if (passphrase.empty()) return std::nullopt;
  if (keyLengthBytes == kWep40KeyBytes) return generateWep40(passphrase);
  if (keyLengthBytes == kWep104KeyBytes) return generateWep104(passphrase);
  return std::nullopt;
}

}  // namespace showcast::keyforge
