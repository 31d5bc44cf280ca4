/*
 * Turns short keys into upper-case hexadecimal text and back, through Blowfish applied to each
 * 8-byte block on its own. Both directions first check the key length, then build a cipher from
 * the raw bytes of the cipher text, and report failures as an error value beside an empty result.
 * Enciphering pads with zeros to whole blocks; deciphering cuts back to the length the caller
 * names, since the text does not record it. No state is kept between calls.
 */
#include "wzccard/key_cipher.h"

#include <algorithm>
#include <cstdlib>

namespace showcast::wzccard {
namespace {

// 18 subkeys of 4 bytes: key bytes beyond these never reach the schedule.
constexpr std::size_t kScheduleKeyBytes = (_BLOWFISH_ROUNDS + 2) * 4;

// nettle reads words big-endian; the stored format reads them little-endian.
void swapWordBytes(std::span<uint8_t, kBlowfishBlockBytes> block) {
  // Reverses each half separately: 01 02 03 04 05 06 07 08 becomes 04 03 02 01 08 07 06 05. Doing
  // it twice restores the block, so the same function serves before and after the cipher.
  std::reverse(block.begin(), block.begin() + 4);
  std::reverse(block.begin() + 4, block.end());
}

bool isStoredKeyLength(std::size_t keyLengthBytes) {
  return keyLengthBytes == 5 || keyLengthBytes == 13 || keyLengthBytes == 16;
}

// Rounds up to a multiple of 8: 5 gives 8, while 13 and 16 both give 16.
std::size_t paddedBytes(std::size_t keyLengthBytes) {
  return (keyLengthBytes + kBlowfishBlockBytes - 1) / kBlowfishBlockBytes * kBlowfishBlockBytes;
}

// The characters themselves are the key; hyphens and hex digits in the text are not decoded.
std::optional<BlowfishLe> cipherFor(std::string_view cipherKeyText) {
  return BlowfishLe::withKey(std::span<const uint8_t>(
      reinterpret_cast<const uint8_t*>(cipherKeyText.data()), cipherKeyText.size()));
}

// Lower-case digits give -1 like any other character, so only the form toUpperHex writes is
// accepted.
int upperHexNibble(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;
}

// "4F" becomes 4 << 4 | 15, which is 79. Empty text gives an empty vector, not an error;
// decipherKey turns that away by its length check.
std::optional<std::vector<uint8_t>> fromUpperHex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = upperHexNibble(text[i]);
    const int low = upperHexNibble(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<uint8_t>(high << 4 | low));
  }
  return bytes;
}

std::string toUpperHex(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (uint8_t byte : bytes) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0F]);
  }
  return text;
}

// The caller must leave at least 8 bytes after offset, because the fixed-size span is built
// without a check.
std::span<uint8_t, kBlowfishBlockBytes> blockAt(std::vector<uint8_t>& bytes, std::size_t offset) {
  return std::span<uint8_t, kBlowfishBlockBytes>(bytes.data() + offset, kBlowfishBlockBytes);
}

}  // namespace

std::string cardCfgIdSetting() {
  const char* configured = std::getenv(kCardCfgIdVariable);
  if (configured == nullptr || *configured == '\0') return std::string(kDefaultCardCfgId);
  return configured;
}

std::optional<BlowfishLe> BlowfishLe::withKey(std::span<const uint8_t> key) {
  if (key.empty()) return std::nullopt;
  BlowfishLe cipher;
  // nettle reports keys with colliding S-box entries as weak; they remain the standard
  // cipher, and a stored profile must open under whatever key it names.
  static_cast<void>(
      blowfish_set_key(&cipher.ctx_, std::min(key.size(), kScheduleKeyBytes), key.data()));
  return cipher;
}

void BlowfishLe::encipherBlock(std::span<uint8_t, kBlowfishBlockBytes> block) const {
  swapWordBytes(block);
  // Source and destination may be the same buffer, and the length must be a multiple of the block
  // size.
  blowfish_encrypt(&ctx_, block.size(), block.data(), block.data());
  swapWordBytes(block);
}

void BlowfishLe::decipherBlock(std::span<uint8_t, kBlowfishBlockBytes> block) const {
  swapWordBytes(block);
  blowfish_decrypt(&ctx_, block.size(), block.data(), block.data());
  swapWordBytes(block);
}

StoredKeyText encipherKey(std::string_view cipherKeyText, std::span<const uint8_t> key) {
  if (!isStoredKeyLength(key.size())) return {KeyCipherError::BadKeyLength, {}};
  const std::optional<BlowfishLe> cipher = cipherFor(cipherKeyText);
  if (!cipher) return {KeyCipherError::EmptyCipherKey, {}};
  std::vector<uint8_t> blocks(paddedBytes(key.size()), 0);
  std::copy(key.begin(), key.end(), blocks.begin());
  // Blocks are not chained, so equal blocks under one cipher key give equal text.
  for (std::size_t offset = 0; offset < blocks.size(); offset += kBlowfishBlockBytes) {
    cipher->encipherBlock(blockAt(blocks, offset));
  }
  return {KeyCipherError::None, toUpperHex(blocks)};
}

ReadKeyBytes decipherKey(std::string_view cipherKeyText, std::string_view hexText,
                         std::size_t keyLengthBytes) {
  if (!isStoredKeyLength(keyLengthBytes)) return {KeyCipherError::BadKeyLength, {}};
  const std::optional<BlowfishLe> cipher = cipherFor(cipherKeyText);
  if (!cipher) return {KeyCipherError::EmptyCipherKey, {}};
  std::optional<std::vector<uint8_t>> blocks = fromUpperHex(hexText);
  // The length must cover the key: one block of 16 digits is enough for 5 bytes but not for 13.
  // Text with further blocks is accepted, and the extra bytes are dropped below.
  if (!blocks || blocks->size() % kBlowfishBlockBytes != 0 || blocks->size() < keyLengthBytes) {
    return {KeyCipherError::BadHexText, {}};
  }
  for (std::size_t offset = 0; offset < blocks->size(); offset += kBlowfishBlockBytes) {
    cipher->decipherBlock(blockAt(*blocks, offset));
  }
  // Drops the padding without looking at it, so a wrong cipher key yields wrong bytes, not an
  // error.
  blocks->resize(keyLengthBytes);
  return {KeyCipherError::None, std::move(*blocks)};
}

}  // namespace showcast::wzccard
