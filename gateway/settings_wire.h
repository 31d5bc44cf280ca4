// Byte layouts and sealing of the gateway-settings exchange on UDP, shared by the client library
// and the gateway: challenge request, challenge, sealed settings, verdict.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace showcast::gateway {

inline constexpr std::uint16_t kDefaultSettingsPort = 14672;

inline constexpr std::string_view kSettingsMagic = "KRVS";
// 2: Argon2id keys and stateless challenges; a gateway drops messages of version 1 unread.
inline constexpr std::uint8_t kSettingsVersion = 2;
inline constexpr std::size_t kNonceBytes = 16;
inline constexpr std::size_t kTagBytes = 16;
inline constexpr std::size_t kSettingsKeyBytes = 32;
// The password hash's cost, Argon2id: each guess at a captured exchange costs this many passes
// over this much memory, about 65 ms and 64 MiB on a current PC core.
inline constexpr unsigned long long kSettingsKdfPasses = 3;
inline constexpr std::size_t kSettingsKdfMemoryBytes = std::size_t{64} << 20;
// The hash's salt: BLAKE2b of the exchange's label, MAC and nonces, cut to the size Argon2id takes.
inline constexpr std::size_t kSettingsKdfSaltBytes = 16;

// magic, version, type, gateway MAC, client nonce
inline constexpr std::size_t kSettingsHeaderBytes = 4 + 1 + 1 + 6 + kNonceBytes;
inline constexpr std::size_t kChallengeRequestBytes = kSettingsHeaderBytes;
inline constexpr std::size_t kChallengeBytes = kSettingsHeaderBytes + kNonceBytes;

inline constexpr std::size_t kSettingsAddressBytes = 16;
inline constexpr std::size_t kSettingsSsidBytes = 33;  // up to 32 bytes and a zero
inline constexpr std::size_t kMaxSsidBytes = kSettingsSsidBytes - 1;
inline constexpr std::size_t kSettingsWepKeyBytes = 13;
// address, mask, channel-and-mode code, call kind, SSID, WEP key length, WEP key
inline constexpr std::size_t kSettingsPlainBytes =
    kSettingsAddressBytes * 2 + 4 + 4 + kSettingsSsidBytes + 1 + kSettingsWepKeyBytes;
inline constexpr std::size_t kSealedSettingsBytes =
    kSettingsHeaderBytes + kNonceBytes + kSettingsPlainBytes + kTagBytes;
inline constexpr std::size_t kVerdictBytes = kSettingsHeaderBytes + kNonceBytes + 1 + kTagBytes;
inline constexpr std::size_t kMaxSettingsMessageBytes = kSealedSettingsBytes;

using Nonce = std::array<std::uint8_t, kNonceBytes>;
using MacAddress = std::array<std::uint8_t, 6>;
using SettingsKey = std::array<std::uint8_t, kSettingsKeyBytes>;
using SettingsMessage = std::vector<std::uint8_t>;

enum class SettingsMessageType : std::uint8_t {
  None = 0,
  ChallengeRequest = 1,  // client: give me a nonce
  Challenge = 2,         // gateway: here is a fresh nonce
  Settings = 3,          // client: the settings, sealed under the exchange's key
  Verdict = 4,           // gateway: what became of them
};

enum class SettingsVerdict : std::uint8_t {
  None = 0,
  Accepted = 1,    // authenticated: the gateway took the settings
  Refused = 2,     // not authenticated: the settings did not open under the gateway's password
  NotApplied = 3,  // authenticated: they opened, but the gateway cannot use them
};

// What the client tells the gateway. Texts hold no zero bytes.
struct GatewaySettings {
  std::string address;  // dotted IPv4
  std::string mask;     // dotted IPv4
  std::int32_t channelModeCode = 0;
  std::int32_t callKind = 0;
  std::string ssid;
  std::vector<std::uint8_t> wepKey;  // 0, 5 or 13 bytes

  bool operator==(const GatewaySettings&) const = default;
};

// The fields every message starts with.
struct SettingsHeader {
  SettingsMessageType type = SettingsMessageType::None;
  MacAddress gateway{};
  Nonce clientNonce{};
};

// A message parsed as far as its cleartext goes; `sealed` holds ciphertext and tag of a settings
// message, `verdict` and `tag` those of a verdict.
struct SettingsEnvelope {
  SettingsHeader header;
  Nonce gatewayNonce{};
  std::span<const std::uint8_t> sealed;
  SettingsVerdict verdict = SettingsVerdict::None;
  std::array<std::uint8_t, kTagBytes> tag{};
};

// A nonce from the kernel's random source; throws std::runtime_error when it cannot be read.
Nonce RandomNonce();

// The 12 hex digits of a MAC, either case, as bytes; nothing for any other text.
std::optional<MacAddress> MacFromHex(std::string_view text);

// The salt of one exchange's key: it binds the key to the gateway and to both nonces.
std::array<std::uint8_t, kSettingsKdfSaltBytes> SettingsKdfSalt(const MacAddress& gateway,
                                                                const Nonce& clientNonce,
                                                                const Nonce& gatewayNonce);

// The key of one exchange: Argon2id of the password with the exchange's salt, so that each
// exchange has a key of its own and each guess at it costs a whole hash. Nothing when the hash
// cannot have its memory.
std::optional<SettingsKey> DeriveSettingsKey(std::string_view password, const MacAddress& gateway,
                                             const Nonce& clientNonce, const Nonce& gatewayNonce);

// Empty when the settings fit their fields, else why not.
std::string CheckSettings(const GatewaySettings& settings);

SettingsMessage BuildChallengeRequest(const SettingsHeader& header);
SettingsMessage BuildChallenge(const SettingsHeader& header, const Nonce& gatewayNonce);
// Throws std::invalid_argument for settings that fail CheckSettings.
SettingsMessage BuildSealedSettings(const SettingsHeader& header, const Nonce& gatewayNonce,
                                    const SettingsKey& key, const GatewaySettings& settings);
// A Refused verdict carries a zero tag: the gateway does not know the key the client used.
SettingsMessage BuildVerdict(const SettingsHeader& header, const Nonce& gatewayNonce,
                             const SettingsKey& key, SettingsVerdict verdict);

// The message's cleartext if it is well formed: right magic, version, a known type and exactly
// that type's length, a known verdict. Nothing for any other bytes.
std::optional<SettingsEnvelope> ReadSettingsEnvelope(std::span<const std::uint8_t> message);

struct OpenedSettings {
  bool authentic = false;                   // the tag held: right key, bytes as sealed
  std::optional<GatewaySettings> settings;  // set when authentic and the fields are well formed
};

// Opens a sealed settings message, one that ReadSettingsEnvelope took, under `key`.
OpenedSettings OpenSettings(std::span<const std::uint8_t> message, const SettingsKey& key);

// Whether a verdict's tag holds under `key`.
bool VerdictAuthentic(std::span<const std::uint8_t> message, const SettingsKey& key);

}  // namespace showcast::gateway
