// The exported entry points and the card operations behind them.
#include <algorithm>
#include <array>
#include <cstring>

#include "prismcard/card_requests.h"
#include "prismcard/keyforge_binding.h"
#include "prismcard/prism_operations.h"
#include "prismcard/prism_state.h"
#include "prismcard/registry_text.h"

#pragma GCC visibility push(default)
#include "cardlib/wlan_api.h"
#pragma GCC visibility pop

namespace showcast::prismcard {
namespace {

using cardlib::NetworkRecord;
using cardlib::WepRecord;

constexpr std::uint8_t kPortTypeOther = 3;
constexpr std::uint8_t kFallbackChannel = 7;
// Reported when the link figure does not apply, as opposed to a failed query.
constexpr std::uint8_t kValueUnknown = 99;
// Has to equal the width to which ProfileIdPath in the profile settings pads the path, or the
// sealed text would be cut at the wrong place.
constexpr std::size_t kProfileIdKeyTextOffset = 128;
constexpr const char* kAuthentAlg = "AuthentAlg";
// authMode when the driver key holds no "AuthentAlg" (and for "0"). The setter takes it back as
// automatic: the card refuses the wrapped value 0, and the registry text stays "65535".
constexpr std::uint16_t kAuthModeUnknown = 65535;
constexpr std::uint16_t kCardAuthenticationAutomatic = 3;

cardlib::AdapterContext& Context() {
  return State().context;
}

// The source may lack a terminating zero, so both its own size and the field limit the search;
// clearing the field first provides the final zero.
void CopyText(char (&field)[cardlib::kTextFieldSize], const char* text, std::size_t size) {
  std::memset(field, 0, sizeof field);
  std::memcpy(field, text, strnlen(text, std::min(size, sizeof field - 1)));
}

// The library's version rule for generating keys from a passphrase: driver 1.7.x, build 37 on.
std::uint8_t WepGenModeFor(std::uint32_t driverVersion) {
  // The version is packed one part to a byte: 0x00010725 is 1.7 with build 0x25 = 37, the first
  // build that qualifies.
  const std::uint32_t build = driverVersion & 0xFF;
  const std::uint32_t minor = (driverVersion >> 8) & 0xFF;
  const std::uint32_t major = (driverVersion >> 16) & 0xFF;
  return major == 1 && minor == 7 && build >= 37 ? 1 : 0;
}

// Signal and quality share one rule; the byte is written only when the last query succeeded.
bool ReadLinkFigure(std::uint32_t rawOid, std::uint8_t& figure) {
  figure = 0;
  auto& context = Context();
  std::uint8_t portType = kPortTypeOther;
  bool lastOk = PortTypeGet(context, portType);
  // This value stays for port type 3, and for card state 1 with a port type other than 1. A card
  // state other than 1 is reported as 1, without asking for the level.
  std::uint32_t value = kValueUnknown;
  if (portType != kPortTypeOther) {
    std::uint8_t cardState = 4;
    lastOk = CardStateGet(context, cardState);
    if (cardState == 1 && portType == 1) {
      std::uint8_t raw = 0;
      // Scales a level of 15 to 100, so 9 gives 60. From 39 on the result would pass 255 and is
      // held there.
      lastOk = cardlib::OidQuery(context, rawOid, &raw, 1).ok;
      // Held within the byte: wrapped, a stronger level would read as a weaker one.
      value = std::min<std::uint32_t>(raw * 100u / 15u, 255u);
    } else if (cardState != 1) {
      value = 1;
    }
  }
  // After a failure the caller finds the 0 set at the start.
  if (!lastOk) return false;
  figure = static_cast<std::uint8_t>(value);
  return true;
}

// Maps the card's state number to the record's link state. Only state 1 needs a further query, as
// the driver's media status decides whether it counts as connected.
std::uint8_t LinkStateFor(std::uint8_t cardState) {
  switch (cardState) {
    case 1:
      return LinkConnected() ? cardlib::kLinkConnected : cardlib::kLinkNotConnected;
    case 2:
      return 3;
    case 3:
      return 4;
    case 4:
      return 1;
    case 5:
      return cardlib::kLinkNotConnected;
    default:
      return cardlib::kLinkUnknown;
  }
}

// Combines two sources: key number and type come from the card, the keys themselves from the
// sealed values under the driver key. Both card fields are already stored when a later step fails.
bool GetWepInfoCurrent(WepRecord& wep) {
  auto& context = Context();
  const auto keyNumber = MibGetByte(context, kMibDefaultKey);
  if (!keyNumber) return false;
  wep.keyIndex = KeyIndexOf(*keyNumber);
  const auto keyType = MibGetByte(context, kMibWepType);
  if (!keyType) return false;
  wep.wepMode = WepModeOf(*keyType);
  if (!KeyForgeReady(State().wepGenMode)) return false;
  const auto card = ReadCardBinding();
  platform::RegistryStore* registry = Registry();
  if (!card || registry == nullptr) return false;
  // The driver key is read here even if a named profile was used last; the legacy counterpart
  // follows the remembered key instead.
  const std::string& key = State().driverKey;
  // Missing values are tolerated here, unlike in ReadSettingsCurrent: no marker means the keys are
  // not generated ones, and no "WepReq" means WEP is off.
  const std::string marker = ReadText(*registry, key, "EsarHpsSap").value_or("");
  const bool generated = !marker.empty() && marker[0] == 'l';
  const std::string profileId = ReadText(*registry, key, "ProfileID").value_or("");
  const std::int64_t wepReq = DecimalOf(ReadText(*registry, key, "WepReq").value_or("0"));
  // The registry's "WepReq", not the type the card reported, decides whether keys are opened and
  // how long they are.
  if (wepReq == 0) {
    ClearKeys(wep);
    return true;
  }
  // 2 stands for 5-byte keys; any other number except 0 is taken as 13-byte.
  const std::int32_t keyLength = wepReq == 2 ? 5 : 13;
  const std::string stored =
      profileId.size() > kProfileIdKeyTextOffset ? profileId.substr(kProfileIdKeyTextOffset) : "";
  auto opened = OpenText(card->macText, card->identity, stored, keyLength, generated);
  if (!opened) return false;
  // For a passphrase the opened text is not the keys yet; they are generated from it at the same
  // length.
  if (generated) {
    auto keys = GenerateKeys(opened->keyText, keyLength);
    if (!keys) return false;
    opened->keysHex = *keys;
  }
  SetKeysFromHex(wep, opened->keysHex, static_cast<std::size_t>(keyLength));
  return true;
}

// Takes the whole WEP state from the registry key of the last settings call, without asking the
// card or the key library.
bool GetWepInfoLegacy(WepRecord& wep) {
  platform::RegistryStore* registry = Registry();
  if (registry == nullptr) return false;
  // Before the first settings call no key is chosen, so there is nothing to read the WEP state
  // from.
  const std::string& key = State().currentKey;
  const auto keyId = key.empty() ? std::nullopt : ReadText(*registry, key, "DefaultKeyId");
  // The record is left describing WEP as off, but the result is false, so callers can tell a
  // missing state from one that says off.
  if (!keyId) {
    wep.keyIndex = 0;
    wep.wepMode = 0;
    ClearKeys(wep);
    return false;
  }
  wep.keyIndex = KeyIndexOf(DecimalOf(*keyId));
  const auto wepReq = ReadText(*registry, key, "WepReq");
  if (!wepReq) return false;
  wep.wepMode = WepModeOf(DecimalOf(*wepReq));
  if (wep.wepMode == 0) {
    ClearKeys(wep);
    return true;
  }
  const auto keys = ReadText(*registry, key, "DefaultKeys");
  if (!keys) return false;
  // The mode set above tells this call how to split the digits, and for 128-bit keys it also
  // resets keyIndex to 0.
  ApplyLegacyKeysText(wep, *keys);
  return true;
}

// The values of the key attributes, sent one key at a time.
bool SendKeys(const WepRecord& wep, std::size_t keyLength) {
  auto& context = Context();
  for (std::uint8_t number = 1; number <= cardlib::kWepKeySlots; ++number) {
    // The selection applies to the key bytes sent next, so the two requests must stay together and
    // in this order. Numbers run from 1 while slots run from 0; all four slots are sent, whichever
    // is the default.
    if (!MibSetByte(context, kMibKeySelect, number)) return false;
    if (!MibSet(context, kMibKeyBytes,
                std::span<const std::uint8_t>(wep.keys[number - 1], keyLength))) {
      return false;
    }
  }
  return true;
}

// Checked before anything reaches the card. With WEP on, the index limit keeps keyIndex + 1 within
// 1 to 4 and the array accesses in range; with WEP off the index is not used and may hold
// anything.
bool ValidWepRecord(const WepRecord& wep) {
  const auto authMode = wep.authMode.Get();
  return (authMode <= 2 || authMode == kAuthModeUnknown) &&
         (wep.wepMode == 0 || wep.keyIndex < cardlib::kWepKeySlots);
}

}  // namespace

bool LinkConnected() {
  // In NDIS the media status 0 means connected. A query that fails counts as not connected.
  const auto status = QueryNumber(Context(), kOidGenMediaConnectStatus);
  return status && *status == 0;
}

// Collects the network record from a series of card requests and stops at the first that fails,
// leaving the fields read so far. linkState comes first, and Restore in the site survey polls it
// to see whether the card has rejoined.
bool GetInfo(NetworkRecord& network) {
  auto& context = Context();
  network.linkState = 0;
  std::uint8_t cardState = 0;
  if (!CardStateGet(context, cardState)) return false;
  network.linkState = LinkStateFor(cardState);

  std::array<std::uint8_t, kRecordBufferBytes> record{};
  if (!RecordRead(context, kRecordCurrentSsid, record)) return false;
  // The SSID record carries a little-endian length in bytes 4 and 5 and the text from byte 6 on;
  // the length is limited before it is used for the copy.
  const std::size_t ssidLength = std::min<std::size_t>(
      static_cast<std::size_t>(record[4]) | static_cast<std::size_t>(record[5]) << 8,
      cardlib::kSsidSize);
  std::memset(network.ssid, 0, sizeof network.ssid);
  std::memcpy(network.ssid, record.data() + 6, ssidLength);
  network.ssidLength = static_cast<std::uint8_t>(ssidLength);

  if (!cardlib::OidQuery(context, kOidBssid, network.bssid, sizeof network.bssid).ok) return false;
  const auto channel = MibGetByte(context, kMibChannel);
  if (!channel) return false;
  network.channel = *channel;
  const auto rateWord = RateGet(context);
  if (!rateWord) return false;
  network.txRate = TxRateFor(*rateWord);
  network.infrastructure = 1;
  if (!PortTypeGet(context, network.infrastructure)) return false;
  if (!RecordRead(context, kRecordCardMode, record)) return false;
  // Same record layout, with the card's mode word in bytes 4 and 5. The record counts modes from 0
  // and the card from 1, so word 1 becomes 0.
  network.cardMode = static_cast<std::uint8_t>((record[4] | record[5] << 8) - 1);
  if (!ReadLinkFigure(kOidSignalLevel, network.signal)) return false;
  return ReadLinkFigure(kOidLinkQuality, network.quality);
}

// Sends SSID, channel, rate and port type, and commits last. A refused step returns before the
// commit, with the earlier requests already sent.
bool SetConfig(const NetworkRecord& network) {
  auto& context = Context();
  const std::size_t ssidLength = std::min<std::size_t>(network.ssidLength, cardlib::kSsidSize);
  if (!MibSet(context, kMibDesiredSsid, std::span<const std::uint8_t>(network.ssid, ssidLength))) {
    return false;
  }
  // A channel the card refuses (another regulatory domain) falls back to one every domain has.
  if (!MibSetByte(context, kMibChannel, network.channel) &&
      !MibSetByte(context, kMibChannel, kFallbackChannel)) {
    return false;
  }
  if (!RateSet(context, RateWordFor(network.txRate))) return false;
  // The record can hold port types above 1, as GetInfo stores what the card reports; they are sent
  // as 1.
  if (!PortTypeSet(context, network.infrastructure > 1 ? 1 : network.infrastructure)) return false;
  return CommitSettings(context);
}

bool GetWepInfo(WepRecord& wep) {
  wep.keyFlag = 1;
  platform::RegistryStore* registry = Registry();
  const auto authentAlg =
      registry == nullptr ? std::nullopt : ReadText(*registry, State().driverKey, kAuthentAlg);
  // The authentication mode comes from the driver key for both command sets; the functions called
  // next fill in only the key fields.
  wep.authMode.Set(authentAlg ? AuthModeOf(*authentAlg) : kAuthModeUnknown);
  return Context().newCommandSet != 0 ? GetWepInfoCurrent(wep) : GetWepInfoLegacy(wep);
}

// Sends authentication, key type, default key and the keys to the card, then commits. The record
// is not const because keyFlag is set in it.
bool SetWepConfig(WepRecord& wep) {
  if (!ValidWepRecord(wep)) return false;
  wep.keyFlag = 1;
  auto& context = Context();
  const std::uint16_t authMode = static_cast<std::uint16_t>(wep.authMode.Get());
  // The record's 0, 1 and 2 go to the card as 1, 2 and 3. Adding 1 to 65535 would wrap to 0, hence
  // the separate case.
  const std::uint16_t cardAuthentication = authMode == kAuthModeUnknown
                                               ? kCardAuthenticationAutomatic
                                               : static_cast<std::uint16_t>(authMode + 1);
  if (!RecordWriteWord(context, kRecordAuthentication, cardAuthentication)) {
    return false;
  }
  // The registry copies follow only after the card has accepted the mode. Their results are
  // dropped, so a refused write does not stop the WEP settings from going out.
  if (platform::RegistryStore* registry = Registry(); registry != nullptr) {
    const std::string& key = State().driverKey;
    WriteText(*registry, key, kAuthentAlg, AuthentAlgText(authMode));
    WriteText(*registry, key + "\\Ndi\\params\\AuthentAlg", "", AuthentAlgText(authMode));
  }
  // Turning WEP off resets the type in both places and the default key to 1. No key bytes are sent
  // in this case.
  if (wep.wepMode == 0) {
    std::uint8_t off = 0;
    return cardlib::OidSet(context, kOidWepKeyType, &off, 1) &&
           MibSetByte(context, kMibDefaultKey, 1) && MibSetByte(context, kMibWepType, 0) &&
           CommitSettings(context);
  }
  const std::size_t keyLength = KeyLengthOf(wep.wepMode);
  // The same numbers that WepModeOf maps back when the type is read from the card: 2 for wepMode
  // 1, 6 for wepMode 2.
  std::uint8_t keyType = wep.wepMode == 1 ? 2 : 6;
  if (!cardlib::OidSet(context, kOidWepKeyType, &keyType, 1)) return false;
  if (!MibSetByte(context, kMibDefaultKey, static_cast<std::uint8_t>(wep.keyIndex + 1))) {
    return false;
  }
  if (!SendKeys(wep, keyLength)) return false;
  // The type is sent after the keys, so if a key is refused the function returns without having
  // sent it or committed.
  if (!MibSetByte(context, kMibWepType, keyType)) return false;
  return CommitSettings(context);
}

}  // namespace showcast::prismcard

using namespace showcast;
using namespace showcast::prismcard;

namespace {

// The current command set's settings functions, or the legacy ones, as the driver answers.
bool ReadSettings(void* record, std::uint32_t source, bool currentSet) {
  if (record == nullptr) return false;
  // The caller must pass a full settings record; only a null pointer is caught.
  auto& settings = *static_cast<cardlib::SettingsRecord*>(record);
  return currentSet ? ReadSettingsCurrent(settings, source) : ReadSettingsLegacy(settings, source);
}
bool WriteSettings(void* record, std::uint32_t target, bool currentSet) {
  if (record == nullptr) return false;
  const auto& settings = *static_cast<const cardlib::SettingsRecord*>(record);
  return currentSet ? WriteSettingsCurrent(settings, target)
                    : WriteSettingsLegacy(settings, target);
}
bool CurrentSet() {
  return State().context.newCommandSet != 0;
}

}  // namespace

extern "C" {

// Clears just the first four bytes of the caller's state and succeeds even without one.
int32_t WLAN_DLL_Initialize(void* state) {
  if (state != nullptr) std::memset(state, 0, 4);
  return 1;
}

int32_t WLAN_Enum_Device(void* /*unused*/) {
  return 1;
}

// Finds the card, fills the caller's descriptor and sets up the shared state the other entry
// points use: driver key, remembered key, driver version and key generation mode. Drivers with the
// newer scan are also surveyed once before the open succeeds.
int32_t WLAN_Open_Adapter(void* adapterDescriptor) {
  if (adapterDescriptor == nullptr) return 0;
  PrismState& state = State();
  auto& context = state.context;
  // Opening again without a close in between first gives up the handle still held.
  if (context.handle != cardlib::kInvalidHandle) cardlib::CloseAdapterUnchecked(context);
  auto& descriptor = *static_cast<cardlib::AdapterDescriptor*>(adapterDescriptor);
  platform::RegistryStore* registry = Registry();
  if (registry == nullptr ||
      !cardlib::FindAdapter(context, *registry, cardlib::AcceptPrismAdapter)) {
    // Zeroes the first four bytes of the descriptor; the rest of it stays as the caller passed it.
    std::memset(adapterDescriptor, 0, 4);
    return 0;
  }
  BindKeyForge();
  CopyText(descriptor.description, context.registryInfo.description, W32N_TEXT_SIZE);
  CopyText(descriptor.auxText, context.registryInfo.auxText, W32N_TEXT_SIZE);
  CopyText(descriptor.serviceName, context.registryInfo.serviceName, W32N_TEXT_SIZE);
  CopyText(descriptor.registryKey, context.registryKey.c_str(), context.registryKey.size());
  // Taken from the descriptor, so the shared key is the same text the caller sees. Clearing the
  // remembered key makes legacy WEP reads fail until a settings call has chosen one for this
  // adapter.
  state.driverKey = descriptor.registryKey;
  state.currentKey.clear();

  const auto driverVersion = QueryNumber(context, cardlib::kOidVendorDriverVersion);
  if (!driverVersion) return 0;
  state.driverVersion = *driverVersion;
  // Has to be set before ReadSettingsCurrent below, which passes it to KeyForgeReady.
  state.wepGenMode = WepGenModeFor(*driverVersion);

  const auto capability = QueryNumber(context, kOidScanCapability);
  // For an older driver, or one that does not answer, the open is complete here.
  if (!capability || *capability < kScanCapabilityNewer) return 1;
  std::array<cardlib::SurveyEntry, kSurveyCacheRows> entries{};
  std::uint32_t count = 0;
  // The entries are thrown away, but SiteSurvey keeps them in its cache, so a first request
  // without a fresh scan can be served from there.
  if (!SiteSurvey(entries.data(), kSurveyCacheRows, count, true)) return 0;
  // Asked again because the answer can differ after the scan. If the newer scan is no longer
  // reported, the driver key's stored settings are sent to the card, network first and WEP second.
  const auto again = QueryNumber(context, kOidScanCapability);
  if (again && *again >= kScanCapabilityNewer) return 1;
  cardlib::SettingsRecord settings{};
  if (!ReadSettingsCurrent(settings, WLAN_SETTINGS_DRIVER)) return 0;
  if (!SetConfig(settings.network)) return 0;
  return SetWepConfig(settings.wep) ? 1 : 0;
}

// Closes the adapter only; the driver key and the remembered key stay until the next open replaces
// them.
int32_t WLAN_Close_Adapter(void) {
  cardlib::CloseAdapterUnchecked(State().context);
  return 1;
}

int32_t WLAN_Get_Info(void* networkRecord) {
  if (networkRecord == nullptr) return 0;
  return GetInfo(*static_cast<cardlib::NetworkRecord*>(networkRecord)) ? 1 : 0;
}

int32_t WLAN_Set_Config(void* networkRecord) {
  if (networkRecord == nullptr) return 0;
  return SetConfig(*static_cast<const cardlib::NetworkRecord*>(networkRecord)) ? 1 : 0;
}

int32_t WLAN_Get_WEP_Info(void* wepRecord) {
  if (wepRecord == nullptr) return 0;
  return GetWepInfo(*static_cast<cardlib::WepRecord*>(wepRecord)) ? 1 : 0;
}

int32_t WLAN_Set_WEP_Config(void* wepRecord) {
  if (wepRecord == nullptr) return 0;
  return SetWepConfig(*static_cast<cardlib::WepRecord*>(wepRecord)) ? 1 : 0;
}

// Nothing to start: a survey runs entirely inside WLAN_Get_Site_Survey, which returns when it is
// finished. The stop call below is empty for the same reason.
int32_t WLAN_Start_Site_Survey(void) {
  return 1;
}

int32_t WLAN_Stop_Site_Survey(void) {
  return 1;
}

// *count works both ways: on entry it is the number of entries the array can hold, on success the
// number written. On failure it keeps the caller's value.
int32_t WLAN_Get_Site_Survey(void* surveyEntries, uint32_t* count, uint8_t freshScan) {
  if (surveyEntries == nullptr || count == nullptr) return 0;
  std::uint32_t written = 0;
  if (!SiteSurvey(static_cast<cardlib::SurveyEntry*>(surveyEntries), *count, written,
                  freshScan != 0)) {
    return 0;
  }
  *count = written;
  return 1;
}

int32_t WLAN_Get_Link_Speed(void) {
  std::array<std::uint8_t, 4> buffer{};
  const auto answer =
      cardlib::OidQuery(State().context, kOidGenLinkSpeed, buffer.data(), buffer.size());
  // Anything but a complete four-byte answer gives -1, which cannot be mistaken for an index.
  if (!answer.ok || answer.bytesDone != buffer.size()) return -1;
  const std::uint32_t speed =
      static_cast<std::uint32_t>(buffer[0]) | static_cast<std::uint32_t>(buffer[1]) << 8 |
      static_cast<std::uint32_t>(buffer[2]) << 16 | static_cast<std::uint32_t>(buffer[3]) << 24;
  // Turns the speed number into an index from 0 to 3; 5500 gives 2, and every number not listed
  // gives 3.
  switch (speed) {
    case 1000:
      return 0;
    case 2000:
      return 1;
    case 5500:
      return 2;
    default:
      return 3;
  }
}

int32_t WLAN_Get_Link_State(void) {
  return LinkConnected() ? 1 : 0;
}

// Does no more than commit the settings already sent to the card.
int32_t WLAN_DeviceBoot(void) {
  return CommitSettings(State().context) ? 1 : 0;
}

int32_t WLAN_Get_Version_Info(void* versionRecord) {
  if (versionRecord == nullptr) return 0;
  auto& context = State().context;
  // A missing driver version is tolerated and shows as zeros, while a missing firmware version
  // fails the call before the record is touched.
  const std::uint32_t d = QueryNumber(context, cardlib::kOidVendorDriverVersion).value_or(0);
  const auto firmware = QueryNumber(context, kOidFirmwareVersion);
  if (!firmware) return 0;
  const std::uint32_t f = *firmware;
  auto byteOf = [](std::uint32_t value, int shift) {
    return static_cast<std::uint8_t>(value >> shift);
  };
  auto& version = *static_cast<cardlib::VersionRecord*>(versionRecord);
  if (context.newCommandSet != 0) {
    // The current set has the parts from the third byte down, so a driver version of 0x00010725
    // gives 1, 7 and 37.
    version.driver[0] = byteOf(d, 16);
    version.driver[1] = byteOf(d, 8);
    version.driver[2] = byteOf(d, 0);
    version.firmware[0].Set(byteOf(f, 16));
    version.firmware[1].Set(byteOf(f, 8));
    version.firmware[2].Set(byteOf(f, 0));
  } else {
    version.driver[0] = byteOf(d, 8);
    version.driver[1] = byteOf(d, 0);
    version.driver[2] = byteOf(d, 8);
    // The legacy set packs the firmware parts the other way round: 0x00010804 gives 4, 8 and 1
    // here, but 1, 8 and 4 above. The top byte is the fourth part in both.
    version.firmware[0].Set(byteOf(f, 0));
    version.firmware[1].Set(byteOf(f, 8));
    version.firmware[2].Set(byteOf(f, 16));
  }
  version.driverFourth.Set(byteOf(d, 24));
  version.firmware[3].Set(byteOf(f, 24));
  return 1;
}

int32_t WLAN_Get_Mac_Info(void* macRecord) {
  if (macRecord == nullptr) return 0;
  return ReadMacInfo(*static_cast<cardlib::MacRecord*>(macRecord)) ? 1 : 0;
}

int32_t WLAN_Open_Registry(void) {
  return 1;
}

int32_t WLAN_Close_Registry(void) {
  return 1;
}

// The caller's buffer must hold WLAN_PROFILE_LIST_MIN_SIZE bytes, as no size is passed. A longer
// list is cut to leave room for the terminating zero.
int32_t WLAN_Read_ProfileList(char* profileList) {
  if (profileList == nullptr) return 1;
  platform::RegistryStore* registry = Registry();
  // A missing registry or value gives an empty list, and the call still returns 1.
  const std::string text = registry == nullptr
                               ? std::string()
                               : ReadText(*registry, State().driverKey, "ProfileList").value_or("");
  const std::size_t length = std::min<std::size_t>(text.size(), WLAN_PROFILE_LIST_MIN_SIZE - 1);
  std::memcpy(profileList, text.data(), length);
  profileList[length] = '\0';
  return 1;
}

// Returns 1 even when nothing was stored: a null list, a missing registry and a refused write all
// go unreported.
int32_t WLAN_Write_ProfileList(const char* profileList) {
  platform::RegistryStore* registry = Registry();
  if (profileList != nullptr && registry != nullptr) {
    WriteText(*registry, State().driverKey, "ProfileList", profileList);
  }
  return 1;
}

// This call and the write below use the current, sealed form whatever the driver's command set is;
// the four calls named after a registry place choose the form by that set.
int32_t WLAN_Read_Setting_From_Registry(void* settingsRecord, uint32_t source) {
  return ReadSettings(settingsRecord, source, true) ? 1 : 0;
}

int32_t WLAN_Write_Setting_To_Registry(void* settingsRecord, uint32_t target) {
  return WriteSettings(settingsRecord, target, true) ? 1 : 0;
}

// profileName is input here: it has to be filled in before the call, or no key can be chosen and
// the call returns 0.
int32_t WLAN_Read_Setting_From_ProfileRegistry(void* settingsRecord) {
  return ReadSettings(settingsRecord, WLAN_SETTINGS_PROFILE, CurrentSet()) ? 1 : 0;
}

// The profile name plays no part in choosing the key here.
int32_t WLAN_Read_Setting_From_DriverRegistry(void* settingsRecord) {
  return ReadSettings(settingsRecord, WLAN_SETTINGS_DRIVER, CurrentSet()) ? 1 : 0;
}

// Stores under the key named by profileName, and also updates the two selected names under the
// driver key.
int32_t WLAN_Write_Setting_To_ProfileRegistry(void* settingsRecord) {
  return WriteSettings(settingsRecord, WLAN_SETTINGS_PROFILE, CurrentSet()) ? 1 : 0;
}

// The record's profileName does not choose the key here, but it is stored there as "ProfileName".
int32_t WLAN_Write_Setting_To_DriverRegistry(void* settingsRecord) {
  return WriteSettings(settingsRecord, WLAN_SETTINGS_DRIVER, CurrentSet()) ? 1 : 0;
}

}  // extern "C"
