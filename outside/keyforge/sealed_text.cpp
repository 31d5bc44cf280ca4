/*
 * Turns a payload into printable text and back with AES-256-GCM, under a key hashed from the
 * card's MAC text and identity. sealText draws a nonce, encrypts, and writes the two kind
 * characters followed by base64 of nonce, ciphertext and tag; openText takes the same layout apart
 * and returns a payload only when the tag matches. Both build their cipher through cipherFor, so
 * key, nonce and kind characters enter it the same way on each side. Calls share no state.
 */
#include "outside/keyforge/sealed_text.h"

#include <nettle/base64.h>
#include <nettle/gcm.h>
#include <nettle/memops.h>
#include <nettle/sha2.h>
#include <sys/random.h>

#include <array>
#include <cerrno>

namespace showcast::keyforge {
namespace {

constexpr std::size_t kNonceBytes = GCM_IV_SIZE;
constexpr std::size_t kTagBytes = GCM_DIGEST_SIZE;
constexpr std::size_t kKindChars = 2;
// Separates these keys from any other use of the same card data.
constexpr std::string_view kKeyLabel = "showcast keyforge text key 1";

using SealingKey = std::array<uint8_t, SHA256_DIGEST_SIZE>;
using Nonce = std::array<uint8_t, kNonceBytes>;

// The parts are hashed back to back without separators. That stays unambiguous because the label
// is fixed, the identity has a fixed size and both callers check the MAC text's length first. The
// 32-byte digest is exactly an AES-256 key.
SealingKey sealingKeyFor(const CardBinding& card) {
  sha256_ctx sha{};
  sha256_init(&sha);
  sha256_update(&sha, kKeyLabel.size(), reinterpret_cast<const uint8_t*>(kKeyLabel.data()));
  sha256_update(&sha, card.macText.size(), reinterpret_cast<const uint8_t*>(card.macText.data()));
  sha256_update(&sha, card.identity.size(), card.identity.data());
  SealingKey key{};
  sha256_digest(&sha, key.size(), key.data());
  return key;
}

std::array<char, kKindChars> kindChars(TextKind kind) {
  return {kind.generated ? 'l' : 'h', kind.stamp ? 'm' : 'k'};
}

// Exact inverse of kindChars: openText rebuilds the authenticated characters from the parsed kind,
// so a pair that did not map back to itself would never verify.
std::optional<TextKind> kindOf(std::string_view chars) {
  if (chars.size() != kKindChars) return std::nullopt;
  if (chars[0] != 'l' && chars[0] != 'h') return std::nullopt;
  if (chars[1] != 'm' && chars[1] != 'k') return std::nullopt;
  return TextKind{chars[0] == 'l', chars[1] == 'm'};
}

// A card's key is the same for each text, so the nonce must differ every time: GCM loses both
// secrecy and authenticity when a nonce repeats under one key.
bool drawNonce(Nonce& nonce) {
  // getrandom only falls short when a signal interrupts it; a few tries bound the wait.
  constexpr int kAttempts = 4;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const ssize_t got = getrandom(nonce.data(), nonce.size(), 0);
    if (got == static_cast<ssize_t>(nonce.size())) return true;
    // An interrupted or short read uses up one try and refills the whole nonce; other errors end
    // the loop at once.
    if (got < 0 && errno != EINTR) return false;
  }
  return false;
}

gcm_aes256_ctx cipherFor(const CardBinding& card, const Nonce& nonce,
                         std::span<const char, kKindChars> kind) {
  const SealingKey key = sealingKeyFor(card);
  gcm_aes256_ctx gcm{};
  gcm_aes256_set_key(&gcm, key.data());
  gcm_aes256_set_iv(&gcm, nonce.size(), nonce.data());
  // The kind is authenticated but not encrypted, and nettle needs it before any payload data.
  // Changing a leading 'h' to 'l' therefore makes the tag comparison fail.
  gcm_aes256_update(&gcm, kind.size(), reinterpret_cast<const uint8_t*>(kind.data()));
  return gcm;
}

bool isBase64Char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

// nettle skips white space and stray padding; stored texts must be exact to be trusted.
bool isStrictBase64(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return false;
  // At least four characters are present here, so looking at the last two stays in range. A third
  // '=' is not counted as padding and fails the loop below.
  std::size_t padding = 0;
  while (padding < 2 && text[text.size() - 1 - padding] == '=') ++padding;
  for (std::size_t i = 0; i < text.size() - padding; ++i) {
    if (!isBase64Char(text[i])) return false;
  }
  return true;
}

std::optional<std::vector<uint8_t>> decodeBase64(std::string_view text) {
  if (!isStrictBase64(text)) return std::nullopt;
  // This size is an upper bound, and decoding replaces length with the real count. For 108
  // characters the estimate is 81 bytes while 80 may come out, hence the resize.
  std::vector<uint8_t> bytes(BASE64_DECODE_LENGTH(text.size()));
  base64_decode_ctx ctx{};
  base64_decode_init(&ctx);
  std::size_t length = bytes.size();
  if (base64_decode_update(&ctx, &length, bytes.data(), text.size(), text.data()) == 0 ||
      base64_decode_final(&ctx) == 0) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

std::size_t sealedTextChars(std::size_t payloadBytes) {
  return kKindChars + BASE64_ENCODE_RAW_LENGTH(kNonceBytes + payloadBytes + kTagBytes);
}

}  // namespace

bool isMacText(std::string_view macText) {
  if (macText.size() != kMacTextChars) return false;
  for (char c : macText) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

std::optional<std::string> sealText(const CardBinding& card, TextKind kind,
                                    std::span<const uint8_t> payload) {
  if (!isMacText(card.macText)) return std::nullopt;
  Nonce nonce{};
  if (!drawNonce(nonce)) return std::nullopt;
  const std::array<char, kKindChars> kindText = kindChars(kind);
  gcm_aes256_ctx gcm = cipherFor(card, nonce, kindText);

  std::vector<uint8_t> sealed(kNonceBytes + payload.size() + kTagBytes);
  std::copy(nonce.begin(), nonce.end(), sealed.begin());
  gcm_aes256_encrypt(&gcm, payload.size(), sealed.data() + kNonceBytes, payload.data());
  gcm_aes256_digest(&gcm, kTagBytes, sealed.data() + kNonceBytes + payload.size());

  std::string text(sealedTextChars(payload.size()), '\0');
  text[0] = kindText[0];
  text[1] = kindText[1];
  base64_encode_raw(text.data() + kKindChars, sealed.size(), sealed.data());
  return text;
}

std::optional<OpenedText> openText(const CardBinding& card, std::string_view text) {
  if (!isMacText(card.macText) || text.size() < kKindChars) return std::nullopt;
  const std::optional<TextKind> kind = kindOf(text.substr(0, kKindChars));
  if (!kind) return std::nullopt;
  const std::optional<std::vector<uint8_t>> sealed = decodeBase64(text.substr(kKindChars));
  // Without this check the payload size below would wrap around. Exactly 28 bytes is valid and
  // means an empty payload.
  if (!sealed || sealed->size() < kNonceBytes + kTagBytes) return std::nullopt;

  Nonce nonce{};
  std::copy(sealed->begin(), sealed->begin() + kNonceBytes, nonce.begin());
  const std::array<char, kKindChars> kindText = kindChars(*kind);
  gcm_aes256_ctx gcm = cipherFor(card, nonce, kindText);

  const std::size_t payloadBytes = sealed->size() - kNonceBytes - kTagBytes;
  OpenedText opened{*kind, std::vector<uint8_t>(payloadBytes)};
  // Decryption also feeds the tag computation, so the payload is written before it is verified and
  // must not leave this function until the comparison succeeds.
  gcm_aes256_decrypt(&gcm, payloadBytes, opened.payload.data(), sealed->data() + kNonceBytes);
  std::array<uint8_t, kTagBytes> tag{};
  gcm_aes256_digest(&gcm, tag.size(), tag.data());
  if (memeql_sec(tag.data(), sealed->data() + kNonceBytes + payloadBytes, kTagBytes) == 0) {
    return std::nullopt;
  }
  return opened;
}

}  // namespace showcast::keyforge
