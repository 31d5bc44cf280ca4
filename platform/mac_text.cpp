/*
 * Turns typed MAC text or six raw bytes into the same bare upper-case digits; for typed text the
 * length alone decides whether separators are expected.
 */
#include "platform/mac_text.h"

#include <cctype>
#include <cstdio>

namespace showcast::platform {

std::optional<std::string> CanonicalMac(std::string_view text) {
  std::string digits;
  const bool separated = text.size() == 17;
  if (!separated && text.size() != 12) return std::nullopt;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (separated && i % 3 == 2) {
      // In 17 characters the separators fall at 2, 5, 8, 11 and 14; comparing each with the first
      // refuses a mix such as 01:23-45:67:89:AB.
      if (c != text[2] || (c != ':' && c != '-')) return std::nullopt;
      continue;
    }
    if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return std::nullopt;
    digits += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return digits;
}

std::string MacText(const std::uint8_t* mac) {
  char text[13];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", mac[0], mac[1], mac[2], mac[3],
                mac[4], mac[5]);
  return text;
}

}  // namespace showcast::platform
