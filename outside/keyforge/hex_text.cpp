/*
 * Converts bytes to hexadecimal text and back, two digits per byte; fromHex refuses a malformed
 * text as a whole instead of returning the bytes read so far.
 */
#include "outside/keyforge/hex_text.h"

namespace showcast::keyforge {
namespace {

// Gives 0 to 15, or -1 for a character that is no hex digit.
int nibbleOf(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  return -1;
}

}  // namespace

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

std::optional<std::vector<uint8_t>> fromHex(std::string_view text) {
  // An empty text passes and gives an empty vector, which differs from nothing.
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = nibbleOf(text[i]);
    const int low = nibbleOf(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // "7F" gives 7 << 4 | 15 = 127.
    bytes.push_back(static_cast<uint8_t>(high << 4 | low));
  }
  return bytes;
}

}  // namespace showcast::keyforge
