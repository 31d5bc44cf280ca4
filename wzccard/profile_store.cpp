/*
 * Moves a settings record to and from registry values, either in the driver key or in a subkey
 * named after the profile. Reading pulls each value by name and leaves most record fields alone
 * when a value is absent; writing stores everything as text and stops at most failures. The WEP
 * part depends on order: the cipher text has to be settled before any key is read or written, and
 * it is kept in the store's cipherKey, which outlives a single call. Keys of 16 bytes are split
 * between a slot and the record's keyText, and joined again when written.
 */
#include "wzccard/profile_store.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "wzccard/key_cipher.h"
#include "wzccard/radio_figures.h"

namespace showcast::wzccard {
namespace {

using cardlib::kWepKeySlots;
using cardlib::kWepKeySlotSize;

// The source or target number that selects the driver key; other numbers select the profile named
// in the record.
constexpr std::uint32_t kDriverKeySource = 1;
// Texts read from the registry are cut to one byte less than this, 519.
constexpr std::size_t kValueTextSize = 520;
constexpr std::size_t kLongKeyTailSize = 3;
constexpr std::size_t kLongKeySize = kWepKeySlotSize + kLongKeyTailSize;

std::string InRoot(const std::string& keyBelowRoot) {
  return std::string(platform::kHkeyLocalMachine) + "\\" + keyBelowRoot;
}

// A field filled to its last byte has no terminating zero, so the length is bounded by size.
std::string FieldText(const char* field, std::size_t size) {
  return std::string(field, strnlen(field, size));
}

// Cuts text to size - 1 bytes so that the terminator fits. The size must be at least 1, as size -
// 1 would wrap at 0.
void SetField(char* field, std::size_t size, const std::string& text) {
  const std::size_t length = std::min(text.size(), size - 1);
  std::memcpy(field, text.data(), length);
  field[length] = '\0';
}

// A key's stored value, found by walking the values in order with an exact, case-sensitive name.
std::optional<platform::RegistryValue> FindValue(platform::RegistryStore& registry,
                                                 const std::string& key, std::string_view name) {
  for (std::size_t index = 0;; ++index) {
    auto value = registry.ValueAt(key, index);
    if (!value) return std::nullopt;
    if (value->name == name) return value;
  }
}

// Stops at the first zero byte or at the limit, so a value reads the same with or without a stored
// terminator. The value's registry type is not looked at.
std::string TextOf(const platform::RegistryValue& value) {
  const std::size_t limit = std::min(value.data.size(), kValueTextSize - 1);
  const auto end = std::find(
      value.data.begin(), value.data.begin() + static_cast<std::ptrdiff_t>(limit), std::uint8_t{0});
  return std::string(value.data.begin(), end);
}

std::optional<std::string> ReadText(ProfileStore& store, const std::string& key,
                                    std::string_view name) {
  auto value = FindValue(store.registry, key, name);
  if (!value) return std::nullopt;
  return TextOf(*value);
}

// An absent value gives nullopt, which lets callers keep what the record holds; an empty value
// reads as 0.
std::optional<std::uint32_t> ReadNumber(ProfileStore& store, const std::string& key,
                                        std::string_view name) {
  auto value = FindValue(store.registry, key, name);
  if (!value) return std::nullopt;
  // In this mode the single byte 0x0D is 13; otherwise the text "13" is.
  if (store.numbersAsFirstByte) return value->data.empty() ? 0u : value->data.front();
  return static_cast<std::uint32_t>(std::strtoul(TextOf(*value).c_str(), nullptr, 10));
}

// Hands over the characters without a terminating zero.
bool WriteText(ProfileStore& store, const std::string& key, std::string_view name,
               std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  return store.registry.SetValue(key, name, platform::kRegSz, {bytes, text.size()});
}

// Expects a nonempty profile name unless source is 1; both public callers check that first.
std::string ChosenKey(const ProfileStore& store, const cardlib::SettingsRecord& record,
                      std::uint32_t source) {
  if (source == kDriverKeySource) return InRoot(store.driverKey);
  return InRoot(store.driverKey + "\\Profiles\\" +
                FieldText(record.profileName, sizeof record.profileName));
}

std::size_t KeyLengthOfMode(std::uint8_t wepMode) {
  switch (wepMode) {
    case 1:
      return 5;
    case 2:
      return 13;
    case 3:
      return kLongKeySize;
    default:
      return 0;
  }
}

// The inverse of KeyLengthOfMode: 5, 13 and 16 give 1, 2 and 3. Any other stored length gives 0,
// so ReadWepPart treats that slot as having no key.
std::uint8_t ModeOfKeyLength(std::uint32_t keyLength) {
  switch (keyLength) {
    case 5:
      return 1;
    case 13:
      return 2;
    case kLongKeySize:
      return 3;
    default:
      return 0;
  }
}

// Slot 2 has its tail at bytes 6 to 8; the four tails together take the first 12 bytes of keyText.
std::uint8_t* LongKeyTail(cardlib::WepRecord& wep, std::size_t slot) {
  return reinterpret_cast<std::uint8_t*>(wep.keyText) + slot * kLongKeyTailSize;
}

// For a length of 16, takes 13 bytes from the slot and 3 from its tail; for 5 or 13 the tail is
// not touched.
std::vector<std::uint8_t> SlotKey(cardlib::WepRecord& wep, std::size_t slot, std::size_t length) {
  std::vector<std::uint8_t> key(wep.keys[slot], wep.keys[slot] + std::min(length, kWepKeySlotSize));
  if (length > kWepKeySlotSize) {
    const std::uint8_t* tail = LongKeyTail(wep, slot);
    key.insert(key.end(), tail, tail + (length - kWepKeySlotSize));
  }
  return key;
}

// Takes keys of at most 16 bytes. A shorter key leaves the rest of the slot as it was, so
// ReadWepPart zeroes the slots and tails first.
void PutSlotKey(cardlib::WepRecord& wep, std::size_t slot, const std::vector<std::uint8_t>& key) {
  const std::size_t head = std::min(key.size(), kWepKeySlotSize);
  std::copy_n(key.begin(), head, wep.keys[slot]);
  std::copy(key.begin() + static_cast<std::ptrdiff_t>(head), key.end(), LongKeyTail(wep, slot));
}

// Until a profile has supplied a cipher text, or keys have been written, the CardCfgId setting is
// used.
std::string CipherText(const CipherKey& cipherKey) {
  return cipherKey.set ? cipherKey.text : cardCfgIdSetting();
}

void ReadNetworkPart(ProfileStore& store, const std::string& key, cardlib::NetworkRecord& network) {
  // Without a stored "ssid" the network ends up with length 0, whereas the other fields here keep
  // their previous values when absent.
  network.ssidLength = 0;
  if (auto ssid = ReadText(store, key, "ssid")) {
    const std::size_t length = std::min(ssid->size(), cardlib::kSsidSize);
    std::memset(network.ssid, 0, sizeof network.ssid);
    std::memcpy(network.ssid, ssid->data(), length);
    network.ssidLength = static_cast<std::uint8_t>(length);
  }
  if (auto bssType = ReadNumber(store, key, "bssType")) network.infrastructure = *bssType == 1;
  if (auto rts = ReadNumber(store, key, "RTSThreshold")) network.rtsThreshold.Set(*rts);
  if (auto frag = ReadNumber(store, key, "FragThreshold")) network.fragThreshold.Set(*frag);
  if (auto power = ReadNumber(store, key, "PowerManagement")) {
    network.powerSave = static_cast<std::uint8_t>(*power);
  }
  // 128 is the 0x80 bit that WriteNetworkPart tests, so the turbo choice survives a write and a
  // read.
  if (auto turbo = ReadNumber(store, key, "TurboEnable")) network.txRate = *turbo != 0 ? 128 : 0;
}

void ReadWepPart(ProfileStore& store, const std::string& key, cardlib::WepRecord& wep) {
  // Has to come before the slots are read, as they are deciphered under this text. A profile
  // without the value keeps whatever text was set before.
  if (auto cardCfgId = ReadText(store, key, "CardCfgId")) {
    store.cipherKey = {*cardCfgId, true};
  }
  // A default key outside the four slots would name a key the record cannot hold.
  if (auto defaultKey = ReadNumber(store, key, "defaultKey")) {
    wep.keyIndex = *defaultKey < kWepKeySlots ? static_cast<std::uint8_t>(*defaultKey) : 0;
  }
  const std::string index = std::to_string(wep.keyIndex);
  // The record has one mode for all slots, taken from the default key's length. Each slot below is
  // still read with its own stored length.
  wep.wepMode = ModeOfKeyLength(ReadNumber(store, key, "keyLength" + index).value_or(0));
  std::memset(wep.keys, 0, sizeof wep.keys);
  // Clears only the 12 bytes that hold tails, leaving the rest of keyText as it is.
  std::memset(wep.keyText, 0, kWepKeySlots * kLongKeyTailSize);
  for (std::size_t slot = 0; slot < kWepKeySlots; ++slot) {
    const std::string number = std::to_string(slot);
    const std::size_t length =
        KeyLengthOfMode(ModeOfKeyLength(ReadNumber(store, key, "keyLength" + number).value_or(0)));
    if (length == 0) continue;
    const auto hexText = ReadText(store, key, "key" + number).value_or("");
    const auto read = decipherKey(CipherText(store.cipherKey), hexText, length);
    // A key that cannot be deciphered leaves its slot zeroed, and the remaining slots are still
    // read.
    if (read.error == KeyCipherError::None) PutSlotKey(wep, slot, read.keyBytes);
  }
}

bool WriteNetworkPart(ProfileStore& store, const std::string& key,
                      cardlib::NetworkRecord& network) {
  // Runs before any value is written, so what is stored comes from the normalised record.
  NormaliseNetwork(network);
  const std::size_t ssidLength = std::min<std::size_t>(network.ssidLength, cardlib::kSsidSize);
  // A text value ends at its first zero byte.
  const auto* ssid = reinterpret_cast<const char*>(network.ssid);
  // Any infrastructure value other than 1 is stored as "2", which ReadNetworkPart reads back as
  // not infrastructure.
  return WriteText(store, key, "bssType", network.infrastructure == 1 ? "1" : "2") &&
         WriteText(store, key, "ssid", std::string_view(ssid, strnlen(ssid, ssidLength))) &&
         WriteText(store, key, "TurboEnable", (network.txRate & 0x80) != 0 ? "1" : "0");
}

bool WriteKeys(ProfileStore& store, const std::string& key, cardlib::WepRecord& wep) {
  const std::size_t length = wep.wepMode == 0 ? 0 : KeyLengthOfMode(wep.wepMode);
  // The same setting WriteWepPart stores as "CardCfgId", so the keys can be read back under the
  // text beside them.
  if (wep.wepMode != 0) store.cipherKey = {cardCfgIdSetting(), true};
  bool written = true;
  for (std::size_t slot = 0; slot < kWepKeySlots; ++slot) {
    const std::string number = std::to_string(slot);
    // Starting from an error means that with no key length each slot is stored as an empty key of
    // length 0, which overwrites old keys.
    StoredKeyText stored{KeyCipherError::BadKeyLength, {}};
    if (length != 0) stored = encipherKey(store.cipherKey.text, SlotKey(wep, slot, length));
    const bool ok = stored.error == KeyCipherError::None;
    // The earlier result is tested last, so a failure in one slot does not stop the others from
    // being written.
    written = WriteText(store, key, "key" + number, ok ? stored.hexText : "") &&
              WriteText(store, key, "keyLength" + number, ok ? std::to_string(length) : "0") &&
              written;
  }
  return written;
}

bool WriteWepPart(ProfileStore& store, const std::string& key, cardlib::WepRecord& wep) {
  return WriteText(store, key, "CardCfgId", cardCfgIdSetting()) &&
         WriteText(store, key, "privacyInvoked", wep.wepMode != 0 ? "1" : "0") &&
         WriteText(store, key, "defaultKey", std::to_string(wep.keyIndex)) &&
         WriteKeys(store, key, wep);
}

}  // namespace

// Both selected names are filled in before the profile name is checked, so they are up to date
// even when this returns false.
bool ReadSettings(ProfileStore& store, cardlib::SettingsRecord& record, std::uint32_t source) {
  const std::string driverKey = InRoot(store.driverKey);
  SetField(record.networkSelectedName, sizeof record.networkSelectedName,
           ReadText(store, driverKey, "NetworkSelectedName").value_or(""));
  SetField(record.profileSelectedName, sizeof record.profileSelectedName,
           ReadText(store, driverKey, "ProfileSelectedName").value_or(""));
  if (source != kDriverKeySource && record.profileName[0] == '\0') return false;
  const std::string key = ChosenKey(store, record, source);
  ReadNetworkPart(store, key, record.network);
  ReadWepPart(store, key, record.wep);
  return true;
}

bool WriteSettings(ProfileStore& store, cardlib::SettingsRecord& record, std::uint32_t target) {
  // Without a name the profile would land in the "Profiles" key itself.
  if (target != kDriverKeySource && record.profileName[0] == '\0') return false;
  const std::string key = ChosenKey(store, record, target);
  if (target == kDriverKeySource) {
    const bool names =
        WriteText(store, key, "NetworkSelectedName",
                  FieldText(record.networkSelectedName, sizeof record.networkSelectedName)) &&
        WriteText(store, key, "ProfileSelectedName",
                  FieldText(record.profileSelectedName, sizeof record.profileSelectedName));
    if (!names) return false;
  }
  // Stops at the first failed part; values written before it stay in the registry.
  return WriteText(store, key, "ProfileName",
                   FieldText(record.profileName, sizeof record.profileName)) &&
         WriteNetworkPart(store, key, record.network) && WriteWepPart(store, key, record.wep);
}

std::string ReadProfileList(ProfileStore& store) {
  return ReadText(store, InRoot(store.driverKey), "ProfileList").value_or("");
}

bool WriteProfileList(ProfileStore& store, std::string_view profileList) {
  return WriteText(store, InRoot(store.driverKey), "ProfileList", profileList);
}

}  // namespace showcast::wzccard
