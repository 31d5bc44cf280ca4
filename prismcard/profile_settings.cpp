// The card maker's wireless profiles in the registry: the driver key's own values or a named
// profile below it, in the legacy form (keys as hexadecimal) or the current one (keys sealed by
// the key library for this card).
#include <sys/time.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>

#include "prismcard/card_requests.h"
#include "prismcard/keyforge_binding.h"
#include "prismcard/prism_operations.h"
#include "prismcard/prism_state.h"
#include "prismcard/registry_text.h"

namespace showcast::prismcard {
namespace {

using cardlib::SettingsRecord;

// Of the source and target numbers, only this one selects the driver key's own values; any other
// number makes ChosenKey go by the record's profile name.
constexpr std::uint32_t kDriverKey = 1;
// Position in "ProfileID" where the sealed key text begins. ProfileIdPath pads up to it and
// ReadSettingsCurrent cuts at it; GetWepInfoCurrent cuts at a constant of its own with the same
// number, so the two have to change together.
constexpr std::size_t kProfileIdPathChars = 128;
constexpr const char* kProfilePathRoot = "Software\\Tolvan\\PRISM\\Profiles";

// The field may be filled to its last byte without a terminating zero, so the length search is
// bounded by the field size.
std::string FieldText(const char* field) {
  return std::string(field, strnlen(field, cardlib::kTextFieldSize));
}

// Clearing the whole field first supplies the terminating zero and removes the tail of a longer
// earlier text. Text beyond the field size less one is cut off.
void SetField(char (&field)[cardlib::kTextFieldSize], const std::string& text) {
  std::memset(field, 0, sizeof field);
  std::memcpy(field, text.data(), std::min(text.size(), sizeof field - 1));
}

// The key a settings call works on; nothing for a profile without a name.
std::optional<std::string> ChosenKey(const SettingsRecord& settings, std::uint32_t sourceOrTarget) {
  const std::string& driverKey = State().driverKey;
  if (sourceOrTarget == kDriverKey) return driverKey;
  // A profile named "Home" gives the driver key followed by "\Profiles\Home". The name comes from
  // the caller's record, so it has to be filled in before a profile is read as well as before it
  // is written.
  const std::string name = FieldText(settings.profileName);
  if (name.empty()) return std::nullopt;
  return driverKey + "\\Profiles\\" + name;
}

// Gives the "TxRate" number for a rate index: 0 gives "1", 3 gives "8", and every index from 4 on
// gives "15". ReadNetworkValues takes the number back through TxRateFor.
std::string TxRateText(std::uint8_t txRate) {
  constexpr const char* kTexts[] = {"1", "3", "4", "8"};
  return txRate < 4 ? kTexts[txRate] : "15";
}

// The values both readers start with; false at the first missing network value.
bool ReadNetworkValues(platform::RegistryStore& registry, const std::string& key,
                       SettingsRecord& settings) {
  // The two selected names belong to the driver key whichever key the other values come from, and
  // their absence is no failure.
  const std::string& driverKey = State().driverKey;
  SetField(settings.networkSelectedName,
           ReadText(registry, driverKey, "NetworkSelectedName").value_or(""));
  SetField(settings.profileSelectedName,
           ReadText(registry, driverKey, "ProfileSelectedName").value_or(""));
  const auto channel = ReadText(registry, key, "DSChannel");
  const auto type = ReadText(registry, key, "NetworkType");
  const auto ssid = ReadText(registry, key, "SSID");
  const auto rate = ReadText(registry, key, "TxRate");
  auto& network = settings.network;
  // Fields are stored as soon as their value is known, so a false return can leave the record
  // partly changed: with "DSChannel" present and "NetworkType" missing, the channel is already the
  // new one.
  if (channel) network.channel = static_cast<std::uint8_t>(DecimalOf(*channel));
  if (!channel || !type) return false;
  network.infrastructure = static_cast<std::uint8_t>(DecimalOf(*type));
  if (!ssid) return false;
  // The SSID is cut to the field and carries no terminating zero; ssidLength alone tells where it
  // ends.
  const std::size_t ssidLength = std::min(ssid->size(), cardlib::kSsidSize);
  std::memset(network.ssid, 0, sizeof network.ssid);
  std::memcpy(network.ssid, ssid->data(), ssidLength);
  network.ssidLength = static_cast<std::uint8_t>(ssidLength);
  if (!rate) return false;
  network.txRate = TxRateFor(static_cast<std::uint32_t>(DecimalOf(*rate)));
  return true;
}

// Counterpart of ReadNetworkValues, which also stores "ProfileName" under the chosen key. The
// chain stops at the first text the store refuses, and the values written before it stay.
bool WriteNetworkValues(platform::RegistryStore& registry, const std::string& key,
                        const SettingsRecord& settings) {
  const std::string& driverKey = State().driverKey;
  const auto& network = settings.network;
  // The length comes from the caller's record; limiting it keeps the SSID text below from reaching
  // past the array.
  const std::size_t ssidLength = std::min<std::size_t>(network.ssidLength, cardlib::kSsidSize);
  return WriteText(registry, driverKey, "NetworkSelectedName",
                   FieldText(settings.networkSelectedName)) &&
         WriteText(registry, driverKey, "ProfileSelectedName",
                   FieldText(settings.profileSelectedName)) &&
         WriteText(registry, key, "ProfileName", FieldText(settings.profileName)) &&
         WriteText(registry, key, "DSChannel", std::to_string(network.channel)) &&
         WriteText(registry, key, "NetworkType", std::to_string(network.infrastructure)) &&
         WriteText(registry, key, "SSID",
                   std::string_view(reinterpret_cast<const char*>(network.ssid), ssidLength)) &&
         WriteText(registry, key, "TxRate", TxRateText(network.txRate));
}

// "%2d%02d%02d%02d" of the time of day: hour, minute, second, hundredths.
std::string TimeStamp() {
  timeval now{};
  gettimeofday(&now, nullptr);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  char text[16];
  // The hour is padded with a blank, not a zero, and microseconds divided by 10000 give 0 to 99.
  // At 9:05:07 and 250000 microseconds the text is " 9050725", eight characters, which fit the
  // buffer with their terminating zero.
  std::snprintf(text, sizeof text, "%2d%02d%02d%02d", local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(now.tv_usec / 10000));
  return text;
}

// Builds the fixed-width front part of "ProfileID". The blanks put the sealed text that follows at
// a known offset: the name "Home" makes a path of 35 characters, so 93 blanks are added to reach
// 128.
std::string ProfileIdPath(const SettingsRecord& settings) {
  std::string path = std::string(kProfilePathRoot) + "\\" + FieldText(settings.profileName);
  if (path.size() < kProfileIdPathChars) path.append(kProfileIdPathChars - path.size(), ' ');
  return path;
}

// The texts WriteSettingsCurrent needs from the key library, gathered before it writes anything.
// The marker stays empty unless the keys come from a passphrase.
struct SealedTexts {
  std::string defaultKeys;
  std::string marker;
  std::string keyText;
};

// Seals either the passphrase or the hexadecimal keys into keyText, which ends up in "ProfileID".
// The text for "DefaultKeys" holds only the sealed time stamp here, not the keys, and
// ReadSettingsCurrent does not read it. Any failed seal gives nothing at all.
std::optional<SealedTexts> SealKeys(const SettingsRecord& settings) {
  const auto card = ReadCardBinding();
  if (!card) return std::nullopt;
  const auto& wep = settings.wep;
  const std::string stamp = TimeStamp();
  SealedTexts texts;
  const auto defaultKeys = SealText(card->macText, card->identity, stamp, true, false);
  if (!defaultKeys) return std::nullopt;
  texts.defaultKeys = *defaultKeys;
  // A passphrase counts only while WEP is on; with wepMode 0 the record takes the path below even
  // if keyTextUsed is set.
  if (wep.keyTextUsed != 0 && wep.wepMode != 0) {
    // This text becomes "EsarHpsSap", whose first character tells the readers whether "ProfileID"
    // holds a passphrase or keys.
    const auto marker = SealText(card->macText, card->identity, stamp, true, true);
    const auto keyText =
        SealText(card->macText, card->identity, FieldText(wep.keyText), false, true);
    if (!marker || !keyText) return std::nullopt;
    texts.marker = *marker;
    texts.keyText = *keyText;
    return texts;
  }
  // With WEP off there are no digits to seal, but the seal is still made so that "ProfileID" gets
  // its usual shape. Otherwise all four keys go in: 4 * 10 = 40 digits for 5-byte keys, 4 * 26 =
  // 104 for 13-byte ones.
  const std::string keys =
      wep.wepMode == 0 ? std::string() : KeysHex(wep, KeyLengthOf(wep.wepMode));
  const auto keyText = SealText(card->macText, card->identity, keys, false, false);
  if (!keyText) return std::nullopt;
  texts.keyText = *keyText;
  return texts;
}

}  // namespace

// Reads the legacy form, where the keys stand as plain hexadecimal digits and the key library is
// not involved. On false the record may already hold some of the new values.
bool ReadSettingsLegacy(SettingsRecord& settings, std::uint32_t source) {
  platform::RegistryStore* registry = Registry();
  const auto key = ChosenKey(settings, source);
  if (registry == nullptr || !key) return false;
  // GetWepInfoLegacy later reads from the key remembered here. It is set before the values are
  // checked, so it moves even when this read fails.
  State().currentKey = *key;
  if (!ReadNetworkValues(*registry, *key, settings)) return false;
  auto& wep = settings.wep;
  const auto authentAlg = ReadText(*registry, *key, "AuthentAlg");
  wep.authMode.Set(authentAlg ? AuthModeOf(*authentAlg) : 0);
  const auto keyId = ReadText(*registry, *key, "DefaultKeyId");
  // A key without "DefaultKeyId" counts as one with WEP off and succeeds. Once that value exists,
  // a missing "WepReq" is a failure instead.
  if (!keyId) {
    wep.keyIndex = 0;
    wep.wepMode = 0;
    ClearKeys(wep);
    return true;
  }
  wep.keyIndex = KeyIndexOf(DecimalOf(*keyId));
  const auto wepReq = ReadText(*registry, *key, "WepReq");
  if (!wepReq) return false;
  wep.wepMode = WepModeOf(DecimalOf(*wepReq));
  if (wep.wepMode == 0) return true;
  const auto keys = ReadText(*registry, *key, "DefaultKeys");
  if (!keys) return false;
  // wepMode has to be set by now, since it decides how the digits are split. For 128-bit keys this
  // call also puts keyIndex back to 0, overriding the number read above.
  ApplyLegacyKeysText(wep, *keys);
  return true;
}

// Reads the sealed form. The key library and the card's binding are required up front, so without
// them even a profile with WEP off cannot be read.
bool ReadSettingsCurrent(SettingsRecord& settings, std::uint32_t source) {
  platform::RegistryStore* registry = Registry();
  const auto key = ChosenKey(settings, source);
  if (registry == nullptr || !key) return false;
  State().currentKey = *key;
  if (!KeyForgeReady(State().wepGenMode)) return false;
  const auto card = ReadCardBinding();
  if (!card) return false;
  if (!ReadNetworkValues(*registry, *key, settings)) return false;
  auto& wep = settings.wep;
  const auto keyId = ReadText(*registry, *key, "DefaultKeyId");
  const auto wepReq = ReadText(*registry, *key, "WepReq");
  if (!keyId || !wepReq) return false;
  wep.keyIndex = KeyIndexOf(DecimalOf(*keyId));
  wep.wepMode = WepModeOf(DecimalOf(*wepReq));
  // The current form has no "AuthentAlg" of its own: this reader sets automatic, and
  // WriteSettingsCurrent does not store the mode.
  wep.authMode.Set(2);
  wep.keyFlag = 1;
  // The value must exist, but it may be empty: that is what SealKeys leaves for hexadecimal keys.
  // A first character 'l' announces a passphrase.
  const auto marker = ReadText(*registry, *key, "EsarHpsSap");
  if (!marker) return false;
  wep.keyTextUsed = !marker->empty() && (*marker)[0] == 'l' ? 1 : 0;
  // Leaves before "ProfileID" is asked for, so a profile with WEP off does not need one.
  if (wep.wepMode == 0) {
    ClearKeys(wep);
    return true;
  }
  const auto profileId = ReadText(*registry, *key, "ProfileID");
  if (!profileId) return false;
  const std::size_t keyLength = KeyLengthOf(wep.wepMode);
  // Drops the padded path in front. A value of 128 characters or fewer carries no sealed text.
  const std::string stored =
      profileId->size() > kProfileIdPathChars ? profileId->substr(kProfileIdPathChars) : "";
  auto opened = OpenText(card->macText, card->identity, stored,
                         static_cast<std::int32_t>(keyLength), wep.keyTextUsed != 0);
  if (!opened) return false;
  // A passphrase profile stores only the passphrase, so its keys are generated anew on every read.
  // The passphrase also goes back into the record, from where a later write can seal it again.
  if (wep.keyTextUsed != 0) {
    auto keys = GenerateKeys(opened->keyText, static_cast<std::int32_t>(keyLength));
    if (!keys) return false;
    opened->keysHex = *keys;
    SetField(wep.keyText, opened->keyText);
  }
  SetKeysFromHex(wep, opened->keysHex, keyLength);
  return true;
}

// Writes the form ReadSettingsLegacy reads, remembering the key before the first value goes out.
bool WriteSettingsLegacy(const SettingsRecord& settings, std::uint32_t target) {
  platform::RegistryStore* registry = Registry();
  const auto key = ChosenKey(settings, target);
  if (registry == nullptr || !key) return false;
  State().currentKey = *key;
  const auto& wep = settings.wep;
  // The mode decides whether "AuthentAlg" is written: 0 and 1 are stored as "1" and "2", while
  // from 2 on the value already in the registry is left alone.
  const std::uint16_t authMode = static_cast<std::uint16_t>(wep.authMode.Get());
  // The legacy text for 128-bit keys holds key 1 only, so key 1 is named whatever keyIndex says.
  // With 64-bit keys, keyIndex 2 is stored as "3".
  const std::uint8_t keyId = wep.wepMode == 2 ? 1 : static_cast<std::uint8_t>(wep.keyIndex + 1);
  return WriteNetworkValues(*registry, *key, settings) &&
         (authMode >= 2 || WriteText(*registry, *key, "AuthentAlg", AuthentAlgText(authMode))) &&
         WriteText(*registry, *key, "DefaultKeyId", std::to_string(keyId)) &&
         WriteText(*registry, *key, "WepReq", WepReqText(wep.wepMode)) &&
         WriteText(*registry, *key, "DefaultKeys", LegacyKeysText(wep));
}

bool WriteSettingsCurrent(const SettingsRecord& settings, std::uint32_t target) {
  platform::RegistryStore* registry = Registry();
  const auto key = ChosenKey(settings, target);
  if (registry == nullptr || !key) return false;
  // Sealing comes first, so a profile is either written whole or not touched.
  if (!KeyForgeReady(State().wepGenMode)) return false;
  const auto sealed = SealKeys(settings);
  if (!sealed) return false;
  // Moves only after sealing has succeeded, so a failed seal leaves the remembered key as it was.
  State().currentKey = *key;
  const auto& wep = settings.wep;
  // Key numbers are stored from 1 on, as KeyIndexOf expects them. "ProfileID" goes last and is the
  // one value here that carries key material.
  return WriteNetworkValues(*registry, *key, settings) &&
         WriteText(*registry, *key, "DefaultKeyId", std::to_string(wep.keyIndex + 1)) &&
         WriteText(*registry, *key, "WepReq", WepReqText(wep.wepMode)) &&
         WriteText(*registry, *key, "DefaultKeys", sealed->defaultKeys) &&
         WriteText(*registry, *key, "EsarHpsSap", sealed->marker) &&
         WriteText(*registry, *key, "ProfileID", ProfileIdPath(settings) + sealed->keyText);
}

}  // namespace showcast::prismcard
