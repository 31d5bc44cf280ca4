// Blowfish encipherment of the WEP keys that WzcCard profiles store as hexadecimal text.
#pragma once

#include <nettle/blowfish.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace showcast::wzccard {

// The key text profiles carry as "CardCfgId" unless the environment names another.
inline constexpr std::string_view kDefaultCardCfgId = "4f81d6e0-3b7a-4c25-9e06-a1b47c58d2f9";
inline constexpr const char* kCardCfgIdVariable = "SHOWCAST_WZC_CIPHER_KEY";

// The CardCfgId setting: SHOWCAST_WZC_CIPHER_KEY when set and not empty, else the default.
std::string cardCfgIdSetting();

enum class KeyCipherError {
  None = 0,
  EmptyCipherKey,  // Blowfish has no schedule for a key of no bytes
  BadKeyLength,    // profiles hold keys of 5, 13 or 16 bytes only
  BadHexText,      // not whole blocks of upper-case digits, or too short for the key
};

inline constexpr std::size_t kBlowfishBlockBytes = BLOWFISH_BLOCK_SIZE;

// Blowfish in ECB whose blocks hold their two 32-bit words little-endian.
class BlowfishLe {
 public:
  // A cipher keyed with key, of which the standard schedule reads at most 72 bytes; nothing
  // for an empty key.
  static std::optional<BlowfishLe> withKey(std::span<const uint8_t> key);

  // Enciphers one block in place.
  void encipherBlock(std::span<uint8_t, kBlowfishBlockBytes> block) const;
  // Deciphers one block in place.
  void decipherBlock(std::span<uint8_t, kBlowfishBlockBytes> block) const;

 private:
  BlowfishLe() = default;
  blowfish_ctx ctx_{};
};

struct StoredKeyText {
  KeyCipherError error = KeyCipherError::None;
  std::string hexText;
};

struct ReadKeyBytes {
  KeyCipherError error = KeyCipherError::None;
  std::vector<uint8_t> keyBytes;
};

// The text a profile stores for key (5, 13 or 16 bytes): zero-padded to whole blocks,
// enciphered under the bytes of cipherKeyText, two upper-case digits per byte.
StoredKeyText encipherKey(std::string_view cipherKeyText, std::span<const uint8_t> key);

// The first keyLengthBytes (5, 13 or 16) bytes of hexText deciphered under cipherKeyText.
ReadKeyBytes decipherKey(std::string_view cipherKeyText, std::string_view hexText,
                         std::size_t keyLengthBytes);

}  // namespace showcast::wzccard
