// The WLAN_* entry points over the ORiNOCO client API: the API drives the card's stored
// configuration profiles, the NDIS request library finds the adapter and, on Windows XP, tells
// whether WEP is in force, and the driver's registry tells whether a configuration encrypts.
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "cardlib/ndis_access.h"
#include "cardlib/wlan_records.h"
#include "orinococard/client_api.h"
#include "orinococard/config_registry.h"

// The exports are the only names this library shows; the access layer stays private.
#pragma GCC visibility push(default)
#include "cardlib/wlan_api.h"
#pragma GCC visibility pop

namespace showcast::orinococard {
namespace {

constexpr std::uint32_t kOid80211WepStatus = 0x0D01011B;
constexpr std::uint32_t kWepStatusEnabled = 0;
constexpr std::uint32_t kQualityWords[8] = {
    WL_QUALITY_REQUEST, WL_QUALITY_REQUEST_SIZE, 0, 0, 0, 0, 0, 0};

// loaded means that a load was tried, not that it worked; only api.library shows that. windowsXp
// chooses whether WEP state comes from NDIS or the registry, and adapterFound guards the copying
// of adapter's texts.
struct LibraryState {
  bool loaded = false;
  ClientApi api;
  bool windowsXp = false;
  bool surveyArmed = false;
  bool adapterFound = false;
  cardlib::AdapterContext adapter;
};

LibraryState& State() {
  static LibraryState state;
  return state;
}

// Both tests are needed: after a failed load, loaded stays true while the library pointer is null.
bool ApiReady() {
  return State().loaded && State().api.library != nullptr;
}

// Reads little-endian at any alignment. Each byte is widened before its shift, because a byte of
// 0x80 or more promoted to int would not fit after a shift by 24. Bytes 01 02 00 00 give 513.
std::uint32_t Word(const std::uint8_t* bytes, std::size_t offset) {
  return static_cast<std::uint32_t>(bytes[offset]) |
         static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

void SetWord(std::uint8_t* bytes, std::size_t offset, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i)
    bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The field is zeroed first and its last byte is left out of the copy, so the text stays
// terminated and no old bytes remain behind a shorter one. Longer text is cut.
void CopyText(char* field, const char* text) {
  std::memset(field, 0, cardlib::kTextFieldSize);
  std::memcpy(field, text, strnlen(text, cardlib::kTextFieldSize - 1));
}

std::unique_ptr<platform::RegistryStore> Registry() {
  std::string error;
  return platform::RegistryStore::OpenDefault(error);
}

// The driver's WEP status on Windows XP: whether WEP is enabled, nothing when the query failed.
// Only "enabled" means on: "disabled", "key absent" and "not supported" all mean no WEP.
std::optional<bool> NdisWepEnabled() {
  std::uint8_t status[4] = {};
  const auto answer = cardlib::OidQuery(State().adapter, kOid80211WepStatus, status, sizeof status);
  // A short answer has to count as a failure: the buffer starts as zeros, and 0 is the value for
  // enabled.
  if (!answer.ok || answer.bytesDone < sizeof status) return std::nullopt;
  return Word(status, 0) == kWepStatusEnabled;
}

bool RegistryEncryptionOn(const std::string& configName) {
  auto registry = Registry();
  return registry && EncryptionOn(State().api, *registry, configName);
}

std::uint32_t CurrentProfileNumber() {
  std::uint32_t number = 0;
  State().api.WLCurrentProfileNumberGet(&number);
  return number;
}

// Chooses, loads and binds the client library for this Windows version.
bool LoadForPlatform() {
  auto& state = State();
  const auto choice = ChooseClientLibrary(
      W32N_OSGetPlatformVersion(W32N_PLATFORM_ID), W32N_OSGetPlatformVersion(W32N_PLATFORM_MAJOR),
      W32N_OSGetPlatformVersion(W32N_PLATFORM_MINOR), W32N_IsWindows95() != 0);
  if (!choice) return false;
  state.windowsXp = choice->windowsXp;
  return LoadClientApi(choice->fileName, state.api);
}

// A probe that leaves no connection open: WLDisconnect follows even a refused WLConnect, so
// callers that need the connection must connect again.
bool ClientReachesDriver() {
  const auto& api = State().api;
  const std::int32_t connected = api.WLConnect();
  api.WLDisconnect();
  return connected == WL_SUCCESS;
}

void Describe(cardlib::AdapterDescriptor& descriptor) {
  const auto& info = State().adapter.registryInfo;
  CopyText(descriptor.description, info.description);
  CopyText(descriptor.auxText, info.auxText);
  CopyText(descriptor.serviceName, info.serviceName);
}

// An unlisted rate gives nothing, which makes WLAN_Get_Info fail; that includes the 0 left when no
// rate could be read. 11 Mbps gives 3.
std::optional<std::uint8_t> TxRateIndex(std::uint32_t rateMbps) {
  switch (rateMbps) {
    case 1:
      return 0;
    case 2:
      return 1;
    case 6:
      return 2;
    case 11:
      return 3;
    default:
      return std::nullopt;
  }
}

std::optional<std::uint8_t> LinkStateOf(std::uint32_t portStatus) {
  switch (portStatus) {
    case WL_PORT_DISABLED:
      return cardlib::kLinkUnknown;
    case WL_PORT_SEARCHING:
      return 1;
    case WL_PORT_CONNECTED_BSS:
    case WL_PORT_CONNECTED_IBSS:
      return cardlib::kLinkConnected;
    case WL_PORT_OUT_OF_RANGE:
      return cardlib::kLinkNotConnected;
    default:
      return std::nullopt;
  }
}

std::uint8_t SignalOf(std::uint32_t qualityClass) {
  switch (qualityClass) {
    case 1:
      return 25;
    case 3:
      return 50;
    case 4:
      return 75;
    case 5:
      return 100;
    default:
      return 0;
  }
}

// The card's state on the air, read between WLConnect and WLDisconnect.
bool ReadAirState(cardlib::NetworkRecord& record, std::uint32_t& rateMbps) {
  // Only the port status can fail this read. The rate and BSSID results are ignored, and a missing
  // quality answer still counts as success.
  const auto& api = State().api;
  api.WLCurrentTXRateGet(&rateMbps);
  api.WLCurrentBSSIDGet(record.bssid);
  std::uint32_t portStatus = 0;
  if (api.WLPortStatusGet(&portStatus) != WL_SUCCESS) return false;
  const auto linkState = LinkStateOf(portStatus);
  if (!linkState) return false;
  record.linkState = *linkState;
  std::uint8_t quality[WL_QUALITY_REQUEST_SIZE] = {};
  for (std::size_t i = 0; i < 8; ++i) SetWord(quality, 4 * i, kQualityWords[i]);
  if (api.WLCommunicationsQualityGet(quality) == WL_SUCCESS) {
    record.signal = record.quality = SignalOf(Word(quality, WL_QUALITY_CLASS_OFFSET));
  }
  return true;
}

// The profile part of a NetworkRecord; false when the profile has no SSID.
bool ReadProfile(cardlib::NetworkRecord& record) {
  const auto& api = State().api;
  api.WLInitializeProfiles();
  std::uint32_t handle = 0;
  api.WLActiveProfileGet(&handle);
  std::uint32_t createIbss = 0;
  api.WLCurrentProfileCreateIBSSGet(&createIbss);
  // The flag is inverted: the API says whether to create an ad hoc network, the record whether
  // this is an infrastructure one.
  record.infrastructure = createIbss == 0 ? 1 : 0;
  std::uint32_t channel = 0;
  api.WLCurrentProfileChannelGet(&channel);
  record.channel = static_cast<std::uint8_t>(channel);
  char ssid[kConfigTextSize] = {};
  std::uint32_t size = sizeof ssid;
  api.WLCurrentProfileDesiredSSIDGet(ssid, &size);
  // The name is cut to the record's SSID field. No terminator is copied, so ssidLength marks the
  // end of a name that fills the field.
  const std::size_t length = std::min(strnlen(ssid, sizeof ssid), cardlib::kSsidSize);
  if (length == 0) return false;
  std::memcpy(record.ssid, ssid, length);
  record.ssidLength = static_cast<std::uint8_t>(length);
  return true;
}

void FillSurveyEntry(cardlib::SurveyEntry& entry, const std::uint8_t* result) {
  std::memcpy(entry.bssid, result + WL_SCAN_BSSID_OFFSET, cardlib::kMacSize);
  const std::uint8_t flags = result[WL_SCAN_FLAGS_OFFSET];
  if ((flags & WL_SCAN_FLAG_INFRASTRUCTURE) != 0) {
    entry.infrastructure = 1;
  } else if ((flags & WL_SCAN_FLAG_AD_HOC) != 0) {
    entry.infrastructure = 0;
  }
  entry.channel = result[WL_SCAN_CHANNEL_OFFSET];
  const auto* ssid = reinterpret_cast<const char*>(result + WL_SCAN_SSID_OFFSET);
  // The search for the end stops at the edge of the answer, so an unterminated SSID is not read
  // past it, and the length is then held to the row's field.
  const std::size_t length = std::min(
      strnlen(ssid, WL_SCAN_RESULT_REQUEST_SIZE - WL_SCAN_SSID_OFFSET), cardlib::kSsidSize);
  std::memset(entry.ssid, 0, sizeof entry.ssid);
  std::memcpy(entry.ssid, ssid, length);
  entry.ssidLength = static_cast<std::uint8_t>(length);
  entry.signal = 0;
  entry.privacy = 0;
  entry.reserved = 0;
  entry.beaconInterval.Set(0);
}

}  // namespace
}  // namespace showcast::orinococard

using showcast::orinococard::State;
namespace cardlib = showcast::cardlib;
namespace orinococard = showcast::orinococard;

extern "C" {

// The first open chooses, loads and probes the library and looks for the adapter; later opens only
// probe again. The descriptor is filled only when the adapter was found, and an open can succeed
// with it untouched.
int32_t WLAN_Open_Adapter(void* adapterDescriptor) {
  auto& state = State();
  if (adapterDescriptor == nullptr) return 0;
  auto& descriptor = *static_cast<cardlib::AdapterDescriptor*>(adapterDescriptor);
  if (!state.loaded) {
    // Set before the attempt, so a library that fails to load or bind is not tried again until
    // TerminateLucent clears the flag.
    state.loaded = true;
    if (orinococard::LoadForPlatform()) {
      if (!orinococard::ClientReachesDriver()) {
        // Nothing to drive: let a later open choose and load afresh.
        orinococard::ReleaseClientApi(state.api);
        state.loaded = false;
        return 0;
      }
      state.adapterFound = cardlib::FindOrinocoAdapter(state.adapter);
      state.surveyArmed = true;
    }
  }
  if (!orinococard::ApiReady()) return 0;
  if (state.adapterFound) orinococard::Describe(descriptor);
  return orinococard::ClientReachesDriver() ? 1 : 0;
}

// Leaves the library loaded and the adapter handle open, so the next open needs no reload;
// TerminateLucent releases both.
int32_t WLAN_Close_Adapter(void) {
  return 1;
}

// The record is cleared first and filled step by step, so after a return of 0 it may be partly
// filled.
int32_t WLAN_Get_Info(void* networkRecord) {
  if (networkRecord == nullptr || !orinococard::ApiReady()) return 0;
  auto& record = *static_cast<cardlib::NetworkRecord*>(networkRecord);
  std::memset(networkRecord, 0, WLAN_NETWORK_RECORD_SIZE);
  const auto& api = State().api;
  if (!orinococard::ReadProfile(record)) return 0;
  if (api.WLConnect() != WL_SUCCESS) return 0;
  std::uint32_t rateMbps = 0;
  const bool airRead = orinococard::ReadAirState(record, rateMbps);
  // Disconnects before looking at the result, so a failed read does not leave the connection open.
  api.WLDisconnect();
  if (!airRead) return 0;
  const auto rate = orinococard::TxRateIndex(rateMbps);
  if (!rate) return 0;
  record.txRate = *rate;
  std::uint32_t powerSave = 0;
  api.WLCurrentProfilePMEnabledGet(&powerSave);
  record.powerSave = static_cast<std::uint8_t>(powerSave);
  record.cardMode = 2;
  record.fragThreshold.Set(0);
  record.rtsThreshold.Set(0);
  const std::uint32_t number = orinococard::CurrentProfileNumber();
  const std::string name = orinococard::ConfigName(api, number);
  // A failed NDIS query counts as not encrypting here, whereas WLAN_Get_WEP_Info counts it as
  // encrypting.
  const bool encrypted = State().windowsXp ? orinococard::NdisWepEnabled().value_or(false)
                                           : orinococard::RegistryEncryptionOn(name);
  if (encrypted) api.WLCurrentProfileGet(number);
  api.WLDisconnect();
  return 1;
}

// The SSID must be as long as ssidLength says: length 4 with a zero after two characters measures
// 2 and is refused. A name filling the whole field passes without a terminator, since the length
// goes to the API with it.
int32_t WLAN_Set_Config(void* networkRecord) {
  if (networkRecord == nullptr || !orinococard::ApiReady()) return 0;
  const auto& record = *static_cast<const cardlib::NetworkRecord*>(networkRecord);
  // Checked before anything is changed, so a refused record leaves the whole profile as it was.
  if (record.ssidLength > cardlib::kSsidSize || record.infrastructure > 1 ||
      strnlen(reinterpret_cast<const char*>(record.ssid), cardlib::kSsidSize) !=
          record.ssidLength) {
    return 0;
  }
  const auto& api = State().api;
  std::uint32_t handle = 0;
  if (api.WLInitializeProfiles() != WL_SUCCESS || api.WLActiveProfileGet(&handle) != WL_SUCCESS) {
    return 0;
  }
  const bool adHoc = record.infrastructure == 0;
  if (api.WLCurrentProfileCreateIBSSSet(adHoc ? 1 : 0) != WL_SUCCESS) return 0;
  // The channel is written only for an ad hoc network; in infrastructure mode the access point
  // determines it.
  if (adHoc && api.WLCurrentProfileChannelSet(record.channel) != WL_SUCCESS) return 0;
  if (api.WLCurrentProfileDesiredSSIDSet(reinterpret_cast<const char*>(record.ssid),
                                         record.ssidLength) != WL_SUCCESS ||
      api.WLCurrentProfilePMEnabledSet(record.powerSave != 0 ? 1 : 0) != WL_SUCCESS) {
    return 0;
  }
  return api.WLActiveProfileSet(&handle) == WL_SUCCESS ? 1 : 0;
}

// Reports the default key's number and length class but copies no key into the record. wepMode
// stays 0 from the clearing when encryption is off.
int32_t WLAN_Get_WEP_Info(void* wepRecord) {
  if (wepRecord == nullptr || !orinococard::ApiReady()) return 0;
  auto& record = *static_cast<cardlib::WepRecord*>(wepRecord);
  std::memset(wepRecord, 0, WLAN_WEP_RECORD_SIZE);
  const auto& api = State().api;
  api.WLInitializeProfiles();
  std::uint32_t handle = 0;
  api.WLActiveProfileGet(&handle);
  const std::uint32_t number = orinococard::CurrentProfileNumber();
  const std::string name = orinococard::ConfigName(api, number);
  // A driver that cannot say is taken to encrypt: the caller then keeps to the safe mode.
  const bool encrypted = State().windowsXp ? orinococard::NdisWepEnabled().value_or(true)
                                           : orinococard::RegistryEncryptionOn(name);
  record.keyFlag = 1;
  record.authMode.Set(2);
  api.WLCurrentProfileGet(number);
  std::uint8_t request[WL_ENCRYPTION_REQUEST_SIZE] = {};
  orinococard::SetWord(request, 0, WL_ENCRYPTION_REQUEST);
  orinococard::SetWord(request, 4, WL_ENCRYPTION_REQUEST_SIZE);
  if (api.WLCurrentProfileEncryptionGet(request) != WL_SUCCESS) return 0;
  const std::uint32_t keyIndex = orinococard::Word(request, WL_ENCRYPTION_DEFAULT_KEY_OFFSET);
  // A key number past the four entries would point outside the request.
  if (keyIndex >= cardlib::kWepKeySlots) return 0;
  record.keyIndex = static_cast<std::uint8_t>(keyIndex);
  if (encrypted) {
    // Entries are numbered from 0 and begin with their key length, so index 2 is read two entry
    // sizes past WL_ENCRYPTION_KEYS_OFFSET.
    const std::uint32_t keyLength = orinococard::Word(
        request, WL_ENCRYPTION_KEYS_OFFSET + keyIndex * WL_ENCRYPTION_KEY_ENTRY_SIZE);
    // A 40-bit WEP key is 5 characters or 10 hexadecimal digits and gives mode 1; another length,
    // such as 13, gives 2.
    record.wepMode = keyLength == 5 || keyLength == 10 ? 1 : 2;
  }
  api.WLDisconnect();
  return 1;
}

// Takes only on or off from the record: wepMode 1 and 2 both store 'E', and key index and
// authentication mode are not applied. The return is 1 after the opening checks, even if the
// registry text was not changed.
int32_t WLAN_Set_WEP_Config(void* wepRecord) {
  if (wepRecord == nullptr || !orinococard::ApiReady()) return 0;
  const auto& record = *static_cast<const cardlib::WepRecord*>(wepRecord);
  const auto& api = State().api;
  api.WLInitializeProfiles();
  std::uint32_t handle = 0;
  api.WLActiveProfileGet(&handle);
  const std::uint32_t number = orinococard::CurrentProfileNumber();
  const std::string name = orinococard::ConfigName(api, number);
  if (auto registry = orinococard::Registry()) {
    orinococard::SetEncryption(api, *registry, name, record.wepMode != 0);
  }
  api.WLCurrentProfileGet(number);
  api.WLActiveProfileSet(&handle);
  return 1;
}

// Only a flag changes; the scan itself is requested inside WLAN_Get_Site_Survey, which works
// without this call.
int32_t WLAN_Start_Site_Survey(void) {
  State().surveyArmed = true;
  return 1;
}

int32_t WLAN_Stop_Site_Survey(void) {
  State().surveyArmed = false;
  return 1;
}

// count goes in as the number of rows the caller has room for and comes out as the number written;
// a failed connection or scan makes it 0.
int32_t WLAN_Get_Site_Survey(void* surveyEntries, uint32_t* count, uint8_t /*freshScan*/) {
  if (surveyEntries == nullptr || count == nullptr || !orinococard::ApiReady()) return 0;
  auto& state = State();
  const auto& api = state.api;
  auto* entries = static_cast<cardlib::SurveyEntry*>(surveyEntries);
  state.surveyArmed = true;
  std::uint32_t heard = 0;
  if (api.WLConnect() != WL_SUCCESS || api.WLScanNetworkGet(&heard) != WL_SUCCESS) {
    api.WLDisconnect();
    state.surveyArmed = false;
    *count = 0;
    return 0;
  }
  const std::uint32_t wanted = std::min(heard, *count);
  std::uint32_t written = 0;
  // Counts down to 1, so rows come in reverse of the result numbers: with 3 heard and room for 2,
  // results 2 and 1 fill rows 0 and 1. With nothing wanted, the unsigned counter starts at 0 and
  // the body is skipped.
  for (std::uint32_t number = wanted; number >= 1; --number) {
    std::uint8_t result[WL_SCAN_RESULT_REQUEST_SIZE] = {};
    orinococard::SetWord(result, 0, WL_SCAN_RESULT_REQUEST);
    orinococard::SetWord(result, 4, WL_SCAN_RESULT_REQUEST_SIZE);
    // A network that cannot be read ends the list: no row is made up from an empty answer.
    if (api.WLScanNetworkResultGet(result, number) != WL_SUCCESS) break;
    orinococard::FillSurveyEntry(entries[written++], result);
  }
  *count = written;
  api.WLDisconnect();
  state.surveyArmed = false;
  return 1;
}

int32_t WLAN_Read_Setting_From_DriverRegistry(void* settingsRecord) {
  if (settingsRecord == nullptr || !orinococard::ApiReady()) return 0;
  auto& settings = *static_cast<cardlib::SettingsRecord*>(settingsRecord);
  const std::string name(settings.profileName,
                         strnlen(settings.profileName, cardlib::kTextFieldSize));
  const auto& api = State().api;
  auto registry = orinococard::Registry();
  // Both lookups come before the record is cleared, so an unknown name leaves it as it was.
  if (!registry || !orinococard::ConfigurationKey(api, *registry, name)) return 0;
  auto handle = orinococard::ProfileHandleNamed(api, name);
  if (!handle) return 0;
  auto* bytes = reinterpret_cast<std::uint8_t*>(&settings);
  std::memset(bytes + offsetof(cardlib::SettingsRecord, profileSelectedName), 0,
              sizeof settings - offsetof(cardlib::SettingsRecord, profileSelectedName));
  orinococard::CopyText(settings.profileSelectedName, name.c_str());
  api.WLInitializeProfiles();
  std::uint32_t remembered = 0;
  api.WLActiveProfileGet(&remembered);
  api.WLCurrentProfileNumberGet(&remembered);
  std::uint32_t found = *handle;
  // The two readers take no profile argument and report on the active one, so the found profile
  // has to be selected before they run.
  api.WLCurrentProfileGet(found);
  api.WLActiveProfileSet(&found);
  // The readers' results are ignored: a failed one leaves its part cleared or partly filled, and
  // the call still returns 1.
  WLAN_Get_Info(&settings.network);
  WLAN_Get_WEP_Info(&settings.wep);
  api.WLCurrentProfileGet(remembered);
  api.WLActiveProfileSet(&remembered);
  return 1;
}

// Both releases run before their results are joined, so a failed unload does not skip closing the
// adapter. Clearing loaded lets the next open load afresh.
int32_t TerminateLucent(void) {
  auto& state = State();
  state.loaded = false;
  const bool libraryReleased = orinococard::ReleaseClientApi(state.api);
  const bool adapterClosed = W32N_CloseAdapter(state.adapter.handle) != 0;
  // Forgets the closed handle so that a second call does not close it again.
  state.adapter.handle = cardlib::kInvalidHandle;
  return libraryReleased && adapterClosed ? 1 : 0;
}

}  // extern "C"
