#include "gateway/settings_wire.h"

#include <arpa/inet.h>
#include <nettle/gcm.h>
#include <nettle/memops.h>
#include <sodium.h>
#include <sys/random.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace showcast::gateway {
namespace {

// The magic fills bytes 0 to 3 and the version byte 4. The MAC runs from 6 to 11, the client nonce
// from 12 to 27, the gateway nonce from 28 to 43, and the body starts at 44. In sealed settings
// the body is 87 bytes of ciphertext and a tag at 131; in a verdict it is one byte and a tag at
// 45.
constexpr std::size_t kTypeOffset = 5;
constexpr std::size_t kMacOffset = 6;
constexpr std::size_t kClientNonceOffset = 12;
constexpr std::size_t kGatewayNonceOffset = kSettingsHeaderBytes;
constexpr std::size_t kBodyOffset = kGatewayNonceOffset + kNonceBytes;

// Offsets within the plaintext, not the message: mask at 16, code at 32, kind at 36, SSID at 40,
// key length at 73 and key at 74, which ends at 87.
constexpr std::size_t kPlainMaskOffset = kSettingsAddressBytes;
constexpr std::size_t kPlainCodeOffset = kPlainMaskOffset + kSettingsAddressBytes;
constexpr std::size_t kPlainKindOffset = kPlainCodeOffset + 4;
constexpr std::size_t kPlainSsidOffset = kPlainKindOffset + 4;
constexpr std::size_t kPlainKeyLengthOffset = kPlainSsidOffset + kSettingsSsidBytes;
constexpr std::size_t kPlainKeyOffset = kPlainKeyLengthOffset + 1;
// These stop the build when a field changes size, since both ends must agree on every offset.
static_assert(kPlainKeyOffset + kSettingsWepKeyBytes == kSettingsPlainBytes);
static_assert(kSealedSettingsBytes == 147 && kVerdictBytes == 61);

// Part of the salt, so both ends need the same text: a changed label gives another key, and
// nothing sealed by the other end would open.
constexpr std::string_view kKdfLabel = "KRV20 gateway settings";

// The two directions of one exchange use the same key, so each has an IV of its own; a key
// serves a single exchange, so each IV is used once per key.
using GcmIv = std::array<std::uint8_t, GCM_IV_SIZE>;
constexpr GcmIv kSettingsIv = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
constexpr GcmIv kVerdictIv = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};

using Bytes = std::span<const std::uint8_t>;

// Writes hostOrder only on success. Host order lets the caller do arithmetic on the mask with the
// first octet as the highest byte.
bool IsDottedIpv4(const std::string& text, std::uint32_t& hostOrder) {
  in_addr parsed{};
  if (inet_pton(AF_INET, text.c_str(), &parsed) != 1) return false;
  hostOrder = ntohl(parsed.s_addr);
  return true;
}

// Shifting an unsigned copy fixes the byte order whatever the machine's own: 0x01020304 is written
// as 04 03 02 01, and -2 as FE FF FF FF.
void PutLe32(std::uint8_t* at, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

std::int32_t GetLe32(const std::uint8_t* at) {
  std::uint32_t bits = 0;
  for (int i = 3; i >= 0; --i) bits = (bits << 8) | at[i];
  return static_cast<std::int32_t>(bits);
}

// Writes no terminator and checks no size. The field must already be zeroed and longer than the
// text, which BuildSealedSettings ensures with a zeroed buffer and CheckSettings.
void PutText(std::uint8_t* field, const std::string& text) {
  // The field is zeroed and CheckSettings keeps every text shorter than it: the terminator is
  // already in place.
  // NOLINTNEXTLINE(bugprone-not-null-terminated-result)
  std::memcpy(field, text.data(), text.size());
}

// A zero-terminated text that fills its field with zeros after the terminator, so that each
// settings value has exactly one encoding.
std::optional<std::string> GetText(Bytes field) {
  const auto end = std::find(field.begin(), field.end(), 0);
  // A field without a zero is refused, so a 16-byte address field holds at most 15 characters,
  // enough for 255.255.255.255.
  if (end == field.end()) return std::nullopt;
  if (std::any_of(end, field.end(), [](std::uint8_t b) { return b != 0; })) return std::nullopt;
  return std::string(field.begin(), end);
}

// Bytes after the header stay zero until the caller fills them, which is how a Refused verdict
// gets its zero tag.
SettingsMessage Header(const SettingsHeader& header, std::size_t size) {
  SettingsMessage message(size, 0);
  std::memcpy(message.data(), kSettingsMagic.data(), kSettingsMagic.size());
  message[4] = kSettingsVersion;
  message[kTypeOffset] = static_cast<std::uint8_t>(header.type);
  std::copy(header.gateway.begin(), header.gateway.end(), message.begin() + kMacOffset);
  std::copy(header.clientNonce.begin(), header.clientNonce.end(),
            message.begin() + kClientNonceOffset);
  return message;
}

void PutNonce(SettingsMessage& message, const Nonce& gatewayNonce) {
  std::copy(gatewayNonce.begin(), gatewayNonce.end(), message.begin() + kGatewayNonceOffset);
}

// A GCM context with the key and IV set and `aad` already authenticated.
gcm_aes256_ctx GcmStart(const SettingsKey& key, const GcmIv& iv, Bytes aad) {
  gcm_aes256_ctx context{};
  gcm_aes256_set_key(&context, key.data());
  gcm_aes256_set_iv(&context, iv.size(), iv.data());
  // The associated data is authenticated but not encrypted, and GCM needs it before any payload.
  gcm_aes256_update(&context, aad.size(), aad.data());
  return context;
}

// Nothing is encrypted here: the first 45 bytes, verdict byte included, go in as associated data,
// so the digest authenticates a message that stays readable.
std::array<std::uint8_t, kTagBytes> VerdictTag(Bytes message, const SettingsKey& key) {
  gcm_aes256_ctx context = GcmStart(key, kVerdictIv, message.first(kVerdictBytes - kTagBytes));
  std::array<std::uint8_t, kTagBytes> tag{};
  gcm_aes256_digest(&context, tag.size(), tag.data());
  return tag;
}

std::optional<int> HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

// Zero stands for a type that may not be received. The type is cast from a raw byte, so values
// outside the enum also reach the final return.
std::size_t ExpectedLength(SettingsMessageType type) {
  switch (type) {
    case SettingsMessageType::ChallengeRequest:
      return kChallengeRequestBytes;
    case SettingsMessageType::Challenge:
      return kChallengeBytes;
    case SettingsMessageType::Settings:
      return kSealedSettingsBytes;
    case SettingsMessageType::Verdict:
      return kVerdictBytes;
    case SettingsMessageType::None:
      break;
  }
  return 0;
}

}  // namespace

Nonce RandomNonce() {
  Nonce nonce{};
  std::size_t filled = 0;
  while (filled < nonce.size()) {
    // getrandom may be interrupted or return fewer bytes than asked, so the loop goes on from what
    // is already filled.
    const ssize_t got = getrandom(nonce.data() + filled, nonce.size() - filled, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) throw std::runtime_error(std::string("getrandom: ") + std::strerror(errno));
    filled += static_cast<std::size_t>(got);
  }
  return nonce;
}

std::optional<MacAddress> MacFromHex(std::string_view text) {
  MacAddress mac{};
  if (text.size() != mac.size() * 2) return std::nullopt;
  for (std::size_t i = 0; i < mac.size(); ++i) {
    const auto high = HexDigit(text[2 * i]);
    const auto low = HexDigit(text[2 * i + 1]);
    if (!high || !low) return std::nullopt;
    // The first digit is the high half: "2F" gives 2 * 16 + 15 = 47.
    mac[i] = static_cast<std::uint8_t>(*high * 16 + *low);
  }
  return mac;
}

std::array<std::uint8_t, kSettingsKdfSaltBytes> SettingsKdfSalt(const MacAddress& gateway,
                                                                const Nonce& clientNonce,
                                                                const Nonce& gatewayNonce) {
  std::vector<std::uint8_t> input(kKdfLabel.begin(), kKdfLabel.end());
  input.insert(input.end(), gateway.begin(), gateway.end());
  input.insert(input.end(), clientNonce.begin(), clientNonce.end());
  input.insert(input.end(), gatewayNonce.begin(), gatewayNonce.end());
  std::array<std::uint8_t, kSettingsKdfSaltBytes> salt{};
  static_assert(kSettingsKdfSaltBytes == crypto_pwhash_SALTBYTES);
  crypto_generichash(salt.data(), salt.size(), input.data(), input.size(), nullptr, 0);
  return salt;
}

std::optional<SettingsKey> DeriveSettingsKey(std::string_view password, const MacAddress& gateway,
                                             const Nonce& clientNonce, const Nonce& gatewayNonce) {
  if (sodium_init() < 0) return std::nullopt;
  const auto salt = SettingsKdfSalt(gateway, clientNonce, gatewayNonce);
  SettingsKey key{};
  if (crypto_pwhash(key.data(), key.size(), password.data(), password.size(), salt.data(),
                    kSettingsKdfPasses, kSettingsKdfMemoryBytes,
                    crypto_pwhash_ALG_ARGON2ID13) != 0) {
    return std::nullopt;
  }
  return key;
}

// Used on both sides, before sealing and after opening, so a change here alters what a client can
// send and what a gateway takes. The first problem found is the one reported.
std::string CheckSettings(const GatewaySettings& settings) {
  std::uint32_t address = 0;
  std::uint32_t mask = 0;
  if (settings.address.size() >= kSettingsAddressBytes || !IsDottedIpv4(settings.address, address))
    return "the address '" + settings.address + "' is not a dotted IPv4 address";
  if (address == 0) return "the address is 0.0.0.0";
  if (settings.mask.size() >= kSettingsAddressBytes || !IsDottedIpv4(settings.mask, mask))
    return "the mask '" + settings.mask + "' is not a dotted IPv4 address";
  // A contiguous mask is ones followed by zeros: its complement plus one is a power of two.
  if (!std::has_single_bit(~mask + 1ULL)) return "the mask " + settings.mask + " is not contiguous";
  if (settings.ssid.size() > kMaxSsidBytes) return "the SSID is longer than 32 bytes";
  if (settings.ssid.find('\0') != std::string::npos) return "the SSID holds a zero byte";
  const std::size_t keyLength = settings.wepKey.size();
  if (keyLength != 0 && keyLength != 5 && keyLength != 13)
    return "a WEP key of " + std::to_string(keyLength) + " bytes";
  return {};
}

SettingsMessage BuildChallengeRequest(const SettingsHeader& header) {
  // The type is set on a copy, so a gateway can pass the header it received and have its MAC and
  // client nonce echoed in the answer.
  SettingsHeader own = header;
  own.type = SettingsMessageType::ChallengeRequest;
  return Header(own, kChallengeRequestBytes);
}

SettingsMessage BuildChallenge(const SettingsHeader& header, const Nonce& gatewayNonce) {
  SettingsHeader own = header;
  own.type = SettingsMessageType::Challenge;
  SettingsMessage message = Header(own, kChallengeBytes);
  PutNonce(message, gatewayNonce);
  return message;
}

SettingsMessage BuildSealedSettings(const SettingsHeader& header, const Nonce& gatewayNonce,
                                    const SettingsKey& key, const GatewaySettings& settings) {
  // Has to come before any PutText, which relies on the sizes checked here.
  if (const std::string problem = CheckSettings(settings); !problem.empty()) {
    throw std::invalid_argument("cannot seal settings: " + problem);
  }
  std::array<std::uint8_t, kSettingsPlainBytes> plain{};
  PutText(plain.data(), settings.address);
  PutText(plain.data() + kPlainMaskOffset, settings.mask);
  PutLe32(plain.data() + kPlainCodeOffset, settings.channelModeCode);
  PutLe32(plain.data() + kPlainKindOffset, settings.callKind);
  PutText(plain.data() + kPlainSsidOffset, settings.ssid);
  plain[kPlainKeyLengthOffset] = static_cast<std::uint8_t>(settings.wepKey.size());
  std::copy(settings.wepKey.begin(), settings.wepKey.end(), plain.begin() + kPlainKeyOffset);

  SettingsHeader own = header;
  own.type = SettingsMessageType::Settings;
  SettingsMessage message = Header(own, kSealedSettingsBytes);
  PutNonce(message, gatewayNonce);
  // Header and gateway nonce must be in place by now, because these 44 bytes are authenticated as
  // they stand; a later change to them would break the tag.
  gcm_aes256_ctx context = GcmStart(key, kSettingsIv, Bytes(message).first(kBodyOffset));
  gcm_aes256_encrypt(&context, plain.size(), message.data() + kBodyOffset, plain.data());
  gcm_aes256_digest(&context, kTagBytes, message.data() + kBodyOffset + plain.size());
  return message;
}

SettingsMessage BuildVerdict(const SettingsHeader& header, const Nonce& gatewayNonce,
                             const SettingsKey& key, SettingsVerdict verdict) {
  SettingsHeader own = header;
  own.type = SettingsMessageType::Verdict;
  SettingsMessage message = Header(own, kVerdictBytes);
  PutNonce(message, gatewayNonce);
  // Must be written before the tag is computed, since the tag covers it.
  message[kBodyOffset] = static_cast<std::uint8_t>(verdict);
  if (verdict != SettingsVerdict::Refused) {
    const auto tag = VerdictTag(message, key);
    std::copy(tag.begin(), tag.end(), message.begin() + kBodyOffset + 1);
  }
  return message;
}

std::optional<SettingsEnvelope> ReadSettingsEnvelope(std::span<const std::uint8_t> message) {
  if (message.size() < kSettingsHeaderBytes) return std::nullopt;
  if (std::memcmp(message.data(), kSettingsMagic.data(), kSettingsMagic.size()) != 0)
    return std::nullopt;
  if (message[4] != kSettingsVersion) return std::nullopt;
  SettingsEnvelope envelope;
  envelope.header.type = static_cast<SettingsMessageType>(message[kTypeOffset]);
  const std::size_t expected = ExpectedLength(envelope.header.type);
  // The exact length makes the fixed offsets below valid for each type, so they need no further
  // bounds checks.
  if (expected == 0 || message.size() != expected) return std::nullopt;
  std::copy_n(message.begin() + kMacOffset, envelope.header.gateway.size(),
              envelope.header.gateway.begin());
  std::copy_n(message.begin() + kClientNonceOffset, kNonceBytes,
              envelope.header.clientNonce.begin());
  // A request ends after the client nonce; its gatewayNonce stays zero.
  if (envelope.header.type == SettingsMessageType::ChallengeRequest) return envelope;
  std::copy_n(message.begin() + kGatewayNonceOffset, kNonceBytes, envelope.gatewayNonce.begin());
  if (envelope.header.type == SettingsMessageType::Settings) {
    // A view into the caller's buffer, not a copy, so the envelope's sealed part is valid only as
    // long as that buffer.
    envelope.sealed = message.subspan(kBodyOffset);
  } else if (envelope.header.type == SettingsMessageType::Verdict) {
    const std::uint8_t verdict = message[kBodyOffset];
    if (verdict < 1 || verdict > 3) return std::nullopt;
    envelope.verdict = static_cast<SettingsVerdict>(verdict);
    std::copy_n(message.begin() + kBodyOffset + 1, kTagBytes, envelope.tag.begin());
  }
  return envelope;
}

OpenedSettings OpenSettings(std::span<const std::uint8_t> message, const SettingsKey& key) {
  OpenedSettings opened;
  if (message.size() != kSealedSettingsBytes) return opened;
  std::array<std::uint8_t, kSettingsPlainBytes> plain{};
  gcm_aes256_ctx context = GcmStart(key, kSettingsIv, message.first(kBodyOffset));
  // The digest is taken after decryption because GCM computes it over the ciphertext as it passes
  // through. The plaintext is not looked at until the tag has matched.
  gcm_aes256_decrypt(&context, plain.size(), plain.data(), message.data() + kBodyOffset);
  std::array<std::uint8_t, kTagBytes> tag{};
  gcm_aes256_digest(&context, tag.size(), tag.data());
  opened.authentic =
      memeql_sec(tag.data(), message.data() + kBodyOffset + kSettingsPlainBytes, kTagBytes) != 0;
  // From here on a bad field leaves authentic true and settings empty, which tells a malformed
  // message apart from a wrong key.
  if (!opened.authentic) return opened;
  const Bytes bytes(plain);
  const auto address = GetText(bytes.subspan(0, kSettingsAddressBytes));
  const auto mask = GetText(bytes.subspan(kPlainMaskOffset, kSettingsAddressBytes));
  const auto ssid = GetText(bytes.subspan(kPlainSsidOffset, kSettingsSsidBytes));
  const std::size_t keyLength = plain[kPlainKeyLengthOffset];
  // The length test comes first so that the iterator never starts beyond the buffer. With a 5-byte
  // key, plaintext bytes 79 to 86 must be zero; with 13 there is nothing left to check.
  const bool keyFits = keyLength <= kSettingsWepKeyBytes &&
                       std::all_of(plain.begin() + kPlainKeyOffset + keyLength, plain.end(),
                                   [](std::uint8_t b) { return b == 0; });
  if (address && mask && ssid && keyFits) {
    GatewaySettings settings;
    settings.address = *address;
    settings.mask = *mask;
    settings.channelModeCode = GetLe32(plain.data() + kPlainCodeOffset);
    settings.callKind = GetLe32(plain.data() + kPlainKindOffset);
    settings.ssid = *ssid;
    settings.wepKey.assign(plain.begin() + kPlainKeyOffset,
                           plain.begin() + kPlainKeyOffset + keyLength);
    // Catches what the layout alone lets through, such as a 7-byte key or a mask with gaps.
    if (CheckSettings(settings).empty()) opened.settings = std::move(settings);
  }
  return opened;
}

bool VerdictAuthentic(std::span<const std::uint8_t> message, const SettingsKey& key) {
  // Must come before VerdictTag, which takes the first 45 bytes unchecked.
  if (message.size() != kVerdictBytes) return false;
  const auto tag = VerdictTag(message, key);
  // memeql_sec takes the same time wherever the tags differ, so timing does not show how many
  // bytes matched.
  return memeql_sec(tag.data(), message.data() + kVerdictBytes - kTagBytes, kTagBytes) != 0;
}

}  // namespace showcast::gateway
