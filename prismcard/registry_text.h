// The registry values of the card maker's profiles: every value read as text, written as REG_SZ
// without its terminating zero, and the legacy hexadecimal form of the WEP keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cardlib/wlan_records.h"
#include "platform/registry_store.h"

namespace showcast::prismcard {

// A value of a key below HKEY_LOCAL_MACHINE as text: REG_SZ/REG_EXPAND_SZ up to their first zero,
// REG_DWORD as signed decimal, REG_BINARY as upper-case hexadecimal; nothing when missing.
std::optional<std::string> ReadText(platform::RegistryStore& registry, const std::string& key,
                                    std::string_view name);
// Stores a REG_SZ text, creating the key when missing; false when the store refused.
bool WriteText(platform::RegistryStore& registry, const std::string& key, std::string_view name,
               std::string_view text);
// The number a text reads as decimal (leading digits after an optional sign; 0 for none).
std::int64_t DecimalOf(const std::string& text);

// authMode for an "AuthentAlg" text: its number less one in the 16-bit field (1 open, 2 shared
// key, 65535 automatic); "0" thus reads as 65535.
std::uint16_t AuthModeOf(const std::string& text);
// The "AuthentAlg" text for an authMode: 1 open, 2 shared key, 65535 automatic.
std::string AuthentAlgText(std::uint16_t authMode);
// keyIndex for a 1-based key number; numbers outside 1-4 give key 1.
std::uint8_t KeyIndexOf(std::int64_t keyNumber);
// wepMode for a key type or "WepReq" number: 2 gives 1, 6 gives 2, anything else 0.
std::uint8_t WepModeOf(std::int64_t keyType);
// The "WepReq" text for a wepMode.
std::string WepReqText(std::uint8_t wepMode);
// Bytes of each key for a wepMode: 5 for 64-bit, 13 otherwise.
std::size_t KeyLengthOf(std::uint8_t wepMode);

// The four keys as 2 * keyLength upper-case hexadecimal digits each, back to back.
std::string KeysHex(const cardlib::WepRecord& wep, std::size_t keyLength);
// Fills the four key slots from digits as KeysHex writes them; missing digits read as 0.
void SetKeysFromHex(cardlib::WepRecord& wep, std::string_view hex, std::size_t keyLength);
// The legacy "DefaultKeys" text: four 10-digit keys, or key 1's 26 digits and 14 zeros; empty
// with WEP off.
std::string LegacyKeysText(const cardlib::WepRecord& wep);
// Reads a legacy "DefaultKeys" text into the record for its wepMode (128-bit: key 1 only,
// keyIndex 0).
void ApplyLegacyKeysText(cardlib::WepRecord& wep, std::string_view text);
// Clears the four key slots.
void ClearKeys(cardlib::WepRecord& wep);

}  // namespace showcast::prismcard
