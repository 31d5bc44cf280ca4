/*
 * Converts between registry values and the fields of the wireless records, with text as the common
 * form in between. On the way in, ReadText reduces a value to text, DecimalOf makes a number of
 * it, and the small mapping functions turn that into a mode or index; the writers' texts take the
 * reverse route to WriteText. Keys travel as hexadecimal digits, and their length follows from
 * wepMode, which therefore has to be set before ApplyLegacyKeysText runs. No state is kept between
 * calls, and malformed digits read as zero instead of failing.
 */
#include "prismcard/registry_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace showcast::prismcard {
namespace {

constexpr std::uint16_t kAuthAutomatic = 2;
// Automatic has two numbers: 2 in the record and this one in the registry.
constexpr std::int64_t kAuthentAlgAutomatic = 65535;
// Both legacy forms have this length: four keys of 10 digits, or one of 26 and 14 zeros.
constexpr std::size_t kLegacyKeyDigits = 40;
constexpr std::size_t kKey128Digits = 26;
constexpr std::size_t kKey64Digits = 10;

std::string FullPath(const std::string& key) {
  return std::string(platform::kHkeyLocalMachine) + "\\" + key;
}

std::uint8_t DigitValue(char digit) {
  if (digit >= '0' && digit <= '9') return static_cast<std::uint8_t>(digit - '0');
  if (digit >= 'a' && digit <= 'f') return static_cast<std::uint8_t>(digit - 'a' + 10);
  if (digit >= 'A' && digit <= 'F') return static_cast<std::uint8_t>(digit - 'A' + 10);
  return 0;
}

// Digits past the end read as '0', so an odd length keeps its last digit in the upper half: "ABC"
// at offset 2 gives 0xC0.
std::uint8_t PairAt(std::string_view hex, std::size_t offset) {
  const char high = offset < hex.size() ? hex[offset] : '0';
  const char low = offset + 1 < hex.size() ? hex[offset + 1] : '0';
  return static_cast<std::uint8_t>(DigitValue(high) << 4 | DigitValue(low));
}

std::string UpperHex(const std::uint8_t* bytes, std::size_t count) {
  std::string text;
  // Two digits and the terminating zero that snprintf adds.
  char digits[3];
  for (std::size_t i = 0; i < count; ++i) {
    std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
    text += digits;
  }
  return text;
}

void SetKeyFromHex(cardlib::WepRecord& wep, std::size_t slot, std::string_view hex,
                   std::size_t keyLength) {
  // The whole slot is cleared, not just keyLength bytes, so a 5-byte key does not keep the last 8
  // bytes of an earlier 13-byte one.
  std::memset(wep.keys[slot], 0, cardlib::kWepKeySlotSize);
  for (std::size_t i = 0; i < keyLength; ++i) wep.keys[slot][i] = PairAt(hex, 2 * i);
}

}  // namespace

std::optional<std::string> ReadText(platform::RegistryStore& registry, const std::string& key,
                                    std::string_view name) {
  auto value = registry.GetValue(FullPath(key), name);
  if (!value) return std::nullopt;
  const auto& data = value->data;
  switch (value->type) {
    case platform::kRegDword: {
      std::uint32_t number = 0;
      // Little-endian, and data shorter than four bytes leaves the upper bytes zero. The signed
      // conversion turns FF FF FF FF into "-1".
      for (std::size_t i = 0; i < std::min<std::size_t>(data.size(), 4); ++i) {
        number |= static_cast<std::uint32_t>(data[i]) << (8 * i);
      }
      return std::to_string(static_cast<std::int32_t>(number));
    }
    case platform::kRegBinary:
      return UpperHex(data.data(), data.size());
    default: {
      // Without a zero in the data the text runs to its end, which is how values stored by
      // WriteText come back whole.
      const auto end = std::find(data.begin(), data.end(), std::uint8_t{0});
      return std::string(data.begin(), end);
    }
  }
}

bool WriteText(platform::RegistryStore& registry, const std::string& key, std::string_view name,
               std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  return registry.SetValue(FullPath(key), name, platform::kRegSz,
                           std::span<const std::uint8_t>(bytes, text.size()));
}

// Blanks and tabs in front are skipped and reading stops at the first other character, so " 12ab"
// gives 12.
std::int64_t DecimalOf(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Capping after each digit keeps the next multiplication far inside 64 bits however long the
    // text is: "99999999999" gives 2147483647, with a minus sign -2147483647.
    value = std::min<std::int64_t>(value * 10 + (text[i] - '0'), INT32_MAX);
  }
  return negative ? -value : value;
}

std::uint16_t AuthModeOf(const std::string& text) {
  const std::int64_t value = DecimalOf(text);
  // Tested before the subtraction, which would make 65534 of it.
  if (value == kAuthentAlgAutomatic) return kAuthAutomatic;
  return static_cast<std::uint16_t>(value - 1);
}

std::string AuthentAlgText(std::uint16_t authMode) {
  // Every mode from 2 on gives "65535", including the 65535 that AuthModeOf returns for "0".
  return authMode < kAuthAutomatic ? std::to_string(authMode + 1)
                                   : std::to_string(kAuthentAlgAutomatic);
}

std::uint8_t KeyIndexOf(std::int64_t keyNumber) {
  return keyNumber >= 1 && keyNumber <= 4 ? static_cast<std::uint8_t>(keyNumber - 1) : 0;
}

std::uint8_t WepModeOf(std::int64_t keyType) {
  if (keyType == 2) return 1;
  if (keyType == 6) return 2;
  return 0;
}

std::string WepReqText(std::uint8_t wepMode) {
  if (wepMode == 0) return "0";
  return wepMode == 1 ? "2" : "6";
}

std::size_t KeyLengthOf(std::uint8_t wepMode) {
  return wepMode == 1 ? 5 : 13;
}

std::string KeysHex(const cardlib::WepRecord& wep, std::size_t keyLength) {
  std::string text;
  for (std::size_t slot = 0; slot < cardlib::kWepKeySlots; ++slot) {
    text += UpperHex(wep.keys[slot], keyLength);
  }
  return text;
}

void SetKeysFromHex(cardlib::WepRecord& wep, std::string_view hex, std::size_t keyLength) {
  for (std::size_t slot = 0; slot < cardlib::kWepKeySlots; ++slot) {
    // substr throws when its start lies past the end, so the start is held at the size. With 20
    // digits and 5-byte keys, slot 3 would start at 30; it starts at 20, finds nothing and becomes
    // zeros.
    const std::size_t start = std::min(hex.size(), slot * 2 * keyLength);
    SetKeyFromHex(wep, slot, hex.substr(start), keyLength);
  }
}

std::string LegacyKeysText(const cardlib::WepRecord& wep) {
  if (wep.wepMode == 0) return {};
  if (wep.wepMode == 1) return KeysHex(wep, 5);
  std::string text = UpperHex(wep.keys[0], 13);
  // Brings the 26 digits to 40. The other three keys are not stored.
  text.append(kLegacyKeyDigits - kKey128Digits, '0');
  return text;
}

// Both callers return before this when wepMode is 0, since any mode but 1 is taken as 128-bit
// here.
void ApplyLegacyKeysText(cardlib::WepRecord& wep, std::string_view text) {
  if (wep.wepMode == 1) {
    for (std::size_t slot = 0; slot < cardlib::kWepKeySlots; ++slot) {
      const std::size_t start = std::min(text.size(), slot * kKey64Digits);
      SetKeyFromHex(wep, slot, text.substr(start), 5);
    }
    return;
  }
  // The text holds a single key, so the remaining slots are emptied and the index is set to the
  // one slot that has a key.
  ClearKeys(wep);
  SetKeyFromHex(wep, 0, text, 13);
  wep.keyIndex = 0;
}

void ClearKeys(cardlib::WepRecord& wep) {
  std::memset(wep.keys, 0, sizeof wep.keys);
}

}  // namespace showcast::prismcard
