// Seals short payloads into printable texts that open only on the card that sealed them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace showcast::keyforge {

inline constexpr std::size_t kIdentityBytes = 12;
inline constexpr std::size_t kMacTextChars = 12;

// The card a text is bound to.
struct CardBinding {
  std::string_view macText;
  std::span<const uint8_t, kIdentityBytes> identity;
};

// What a text holds; both characters lead the text and are authenticated with it.
struct TextKind {
  bool generated = false;  // keys come from a passphrase ('l'), else from hexadecimal ('h')
  bool stamp = false;      // a stamp ('m'), else key material ('k')
};

struct OpenedText {
  TextKind kind;
  std::vector<uint8_t> payload;
};

// True for exactly 12 upper-case hexadecimal digits.
bool isMacText(std::string_view macText);

// The sealed text; nothing when macText is not a MAC text or no nonce could be drawn.
std::optional<std::string> sealText(const CardBinding& card, TextKind kind,
                                    std::span<const uint8_t> payload);

// Kind and payload of a text sealed for this card; nothing for any other text.
std::optional<OpenedText> openText(const CardBinding& card, std::string_view text);

}  // namespace showcast::keyforge
