// The WLAN_* entry points of WzcCard: cards driven by the standard NDIS 802.11 requests, with
// profiles kept in the adapter's registry key.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "cardlib/host_calls.h"
#include "cardlib/ndis_access.h"
#include "cardlib/wlan_records.h"
#include "wzccard/profile_store.h"
#include "wzccard/radio_figures.h"
#include "wzccard/wzc_clock.h"

#pragma GCC visibility push(default)
#include "cardlib/wlan_api.h"
#pragma GCC visibility pop

namespace showcast::wzccard {
namespace {

using cardlib::AdapterContext;
using cardlib::NetworkRecord;
using cardlib::OidQuery;
using cardlib::OidSet;

constexpr std::uint32_t kOidLinkSpeed = 0x00010107;
constexpr std::uint32_t kOidMediaConnectStatus = 0x00010114;
constexpr std::uint32_t kOidBssid = 0x0D010101;
constexpr std::uint32_t kOidSsid = 0x0D010102;
constexpr std::uint32_t kOidInfrastructureMode = 0x0D010108;
constexpr std::uint32_t kOidBssidListScan = 0x0D01011A;
constexpr std::uint32_t kOidWepStatus = 0x0D01011B;
constexpr std::uint32_t kOidRssi = 0x0D010206;
constexpr std::uint32_t kOidBssidList = 0x0D010217;

// Room for the 4-byte list header and 101 survey items of 104 bytes each.
constexpr std::size_t kSurveyBufferSize = 10508;
constexpr std::size_t kSsidRequestSize = 36;
constexpr std::size_t kConfigurationSize = 32;
constexpr std::size_t kDsConfigOffset = 12;
constexpr std::uint32_t kMediaConnected = 0;
constexpr std::uint32_t kMediaDisconnected = 1;
// Zero means on for this request, the reverse of the record's wepMode, where zero means off.
constexpr std::uint32_t kWepEnabled = 0;
constexpr std::uint32_t kWepDisabled = 1;
// Differs from the survey's offset of 95, so the two signal figures are not comparable: -60 dBm
// reads as 65 in a status record but 35 in a survey entry.
constexpr std::int32_t kInfoRssiOffset = 125;
constexpr std::int64_t kLinkLostAfterMs = 15000;
constexpr std::int64_t kSurveyWaitMs = 2500;
constexpr std::chrono::milliseconds kSurveyCheckMs{100};
// NDIS reports speed in 100 bit/s units; dividing by 1000 leaves 100 kbit/s units, so 11 Mbit/s
// arrives as 110000 and becomes the 110 that TxRateFromLinkSpeed expects.
constexpr std::uint32_t kLinkSpeedDivisor = 1000;

// Everything the entry points remember between calls. There is one instance for the process and no
// lock around it, so opening an adapter replaces the previous one for all callers.
struct CardState {
  AdapterContext context;
  // Copied from the context when an adapter opens and not cleared on close, so profile calls keep
  // working after WLAN_Close_Adapter.
  std::string driverKey;
  NetworkRecord savedNetwork{};
  // Start of the grace period for a lost link. GetInfo renews it while connected; opening,
  // configuring and fresh scans renew it too, because each can interrupt the link.
  std::int64_t lastConnectedMs = 0;
  std::array<std::uint8_t, kSurveyBufferSize> surveyBuffer{};
  CipherKey cipherKey;
};

CardState& State() {
  static CardState state;
  return state;
}

std::uint32_t Le32(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

void PutLe32(std::uint8_t* bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A 4-byte query that delivered all 4 bytes.
std::optional<std::uint32_t> QueryWord(std::uint32_t oid) {
  std::uint8_t word[4] = {};
  const auto answer = OidQuery(State().context, oid, word, sizeof word);
  // A short answer would leave zero bytes in the word that look like a real reading, so it counts
  // as no answer.
  if (!answer.ok || answer.bytesDone != sizeof word) return std::nullopt;
  return Le32(word);
}

bool SetWord(std::uint32_t oid, std::uint32_t value) {
  std::uint8_t word[4];
  PutLe32(word, value);
  return OidSet(State().context, oid, word, sizeof word);
}

// Zero stands both for a failed query and for a speed below one unit; WaitForScan takes either as
// a lost link.
std::int32_t LinkSpeed() {
  const auto speed = QueryWord(kOidLinkSpeed);
  return speed ? static_cast<std::int32_t>(*speed / kLinkSpeedDivisor) : 0;
}

bool StartScan() {
  // The scan request carries no data: the length is 0 and the byte only supplies a valid address.
  const std::uint8_t none = 0;
  return OidSet(State().context, kOidBssidListScan, &none, 0);
}

// Profiles on NT versions other than 5 keep numbers as their value's first byte.
bool NumbersAsFirstByte() {
  // The platform is asked once and the answer kept for the life of the process.
  static const bool asByte =
      W32N_IsWindowsNT() != 0 && W32N_OSGetPlatformVersion(W32N_PLATFORM_MAJOR) != 5;
  return asByte;
}

// The caller owns the store and must test for null; the error text is dropped.
std::unique_ptr<platform::RegistryStore> OpenRegistry() {
  std::string error;
  return platform::RegistryStore::OpenDefault(error);
}

// Copies the full field whatever the text's length, so both buffers must span kTextFieldSize
// bytes. The last byte is overwritten to guarantee a terminator.
void CopyText(char* field, const char* text) {
  std::memcpy(field, text, cardlib::kTextFieldSize);
  field[cardlib::kTextFieldSize - 1] = '\0';
}

// Lets the scan run for its full time while the link holds; false when the link is gone.
bool WaitForScan() {
  const std::int64_t startMs = NowMs();
  for (;;) {
    // Checked before the time on every pass, so a lost link ends the wait at the next check, about
    // 100 ms later, instead of after the full 2500 ms.
    if (LinkSpeed() == 0) return false;
    if (NowMs() - startMs > kSurveyWaitMs) return true;
    cardlib::WaitPumping(kSurveyCheckMs);
  }
}

// A failed query leaves the record's channel as it was, while an answered one with an unknown
// frequency sets it to 0.
void ReadChannel(NetworkRecord& record) {
  std::uint8_t configuration[kConfigurationSize] = {};
  if (OidQuery(State().context, cardlib::kOid80211Configuration, configuration,
               sizeof configuration)
          .ok) {
    record.channel = ChannelFromDsConfig(Le32(configuration + kDsConfigOffset));
  }
}

bool ReadSsid(NetworkRecord& record) {
  std::uint8_t ssid[kSsidRequestSize] = {};
  if (!OidQuery(State().context, kOidSsid, ssid, sizeof ssid).ok) return false;
  // The request is a 4-byte length followed by 32 SSID bytes; the whole field is copied and the
  // length capped separately.
  std::memcpy(record.ssid, ssid + 4, sizeof record.ssid);
  record.ssidLength =
      static_cast<std::uint8_t>(std::min<std::uint32_t>(Le32(ssid), cardlib::kSsidSize));
  return true;
}

void ReadBssid(NetworkRecord& record) {
  std::uint8_t bssid[cardlib::kMacSize] = {};
  const auto answer = OidQuery(State().context, kOidBssid, bssid, sizeof bssid);
  // A failed or partial answer becomes an all-zero address, so no half-filled one reaches the
  // record.
  if (!answer.ok || answer.bytesDone != sizeof bssid) std::memset(bssid, 0, sizeof bssid);
  std::memcpy(record.bssid, bssid, sizeof bssid);
}

template <typename Record>
Record* As(void* bytes) {
  return static_cast<Record*>(bytes);
}

// Fills the record from a series of separate queries. It returns 0 if the SSID or the signal
// strength cannot be read, but fields set before that point stay changed, so callers should not
// rely on the record after a 0.
int32_t GetInfo(NetworkRecord& record) {
  CardState& state = State();
  // Taken before the queries, so time spent waiting for the driver does not count towards the
  // link-loss period.
  const std::int64_t callMs = NowMs();
  ReadChannel(record);
  if (!ReadSsid(record)) return 0;
  const auto mode = QueryWord(kOidInfrastructureMode);
  // An unanswered mode query counts as infrastructure mode.
  record.infrastructure = !mode || *mode == 1 ? 1 : 0;
  record.txRate = TxRateFromLinkSpeed(LinkSpeed());
  ReadBssid(record);
  // An unanswered status query must not pass for a connection.
  const auto media = QueryWord(kOidMediaConnectStatus).value_or(kMediaDisconnected);
  // The 1 is provisional: it stands while a lost link is still inside its grace period and is
  // settled below.
  record.linkState = media == kMediaConnected ? cardlib::kLinkConnected : 1;
  const auto rssi = QueryWord(kOidRssi);
  if (rssi) {
    record.signal = record.quality =
        SignalFromRssi(static_cast<std::int32_t>(*rssi), kInfoRssiOffset);
  }
  if (record.infrastructure == 0) record.signal = record.quality = 0;
  // Without a signal reading, the link's age is neither renewed nor judged.
  if (!rssi) return 0;
  // With the last connection at tick 100000, a call at 114999 leaves the state at 1 and a call at
  // 115000 reports kLinkNotConnected.
  if (record.linkState == cardlib::kLinkConnected) {
    state.lastConnectedMs = NowMs();
  } else if (callMs - state.lastConnectedMs >= kLinkLostAfterMs) {
    record.linkState = cardlib::kLinkNotConnected;
  }
  if (record.infrastructure != 1 || record.linkState != cardlib::kLinkConnected) {
    record.signal = record.quality = 0;
  }
  return 1;
}

// Changes the caller's record in place, since the mode and channel are normalised before use. The
// result reflects only the SSID request; a refused mode does not stop it.
int32_t SetConfig(NetworkRecord& record) {
  CardState& state = State();
  // Gives the new network a full grace period to associate before GetInfo reports it as not
  // connected.
  state.lastConnectedMs = NowMs();
  NormaliseNetwork(record);
  state.savedNetwork = record;
  // The mode goes out before the SSID because setting the SSID is what makes the driver associate.
  SetWord(kOidInfrastructureMode, record.infrastructure != 0 ? 1 : 0);
  std::uint8_t ssid[kSsidRequestSize] = {};
  PutLe32(ssid, record.ssidLength);
  std::memcpy(ssid + 4, record.ssid, sizeof record.ssid);
  return OidSet(state.context, kOidSsid, ssid, sizeof ssid) ? 1 : 0;
}

// `count` holds the capacity on entry and the number written on return. Without `freshScan`, the
// list the driver already holds is read at once.
int32_t GetSiteSurvey(cardlib::SurveyEntry* entries, std::uint32_t& count, bool freshScan) {
  CardState& state = State();
  const std::uint32_t capacity = count;
  // Cleared before anything can fail, so every early return reports no entries.
  count = 0;
  if (freshScan) {
    if (!StartScan()) return 0;
    const bool linkHeld = WaitForScan();
    // Set even when the link dropped, so the time spent scanning is not charged to the grace
    // period.
    state.lastConnectedMs = NowMs();
    if (!linkHeld) return 0;
  }
  const auto answer =
      OidQuery(state.context, kOidBssidList, state.surveyBuffer.data(), kSurveyBufferSize);
  if (!answer.ok) return 0;
  count = SurveyFromBssidList(state.surveyBuffer, answer.bytesDone, entries, capacity);
  return 1;
}

int32_t OpenAdapter(cardlib::AdapterDescriptor& descriptor) {
  CardState& state = State();
  // Only the first four bytes are cleared up front; the text fields are written after an adapter
  // is found.
  std::memset(&descriptor, 0, 4);
  // The context is reused for the new search, so the previous adapter has to be closed first.
  cardlib::CloseAdapterChecked(state.context);
  auto registry = OpenRegistry();
  if (!registry ||
      !cardlib::FindAdapter(state.context, *registry, cardlib::AcceptStandardAdapter)) {
    return 0;
  }
  // The result is ignored: a refused scan does not make the open fail.
  StartScan();
  state.savedNetwork = NetworkRecord{};
  CopyText(descriptor.description, state.context.registryInfo.description);
  CopyText(descriptor.auxText, state.context.registryInfo.auxText);
  CopyText(descriptor.serviceName, state.context.registryInfo.serviceName);
  state.driverKey = state.context.registryKey;
  state.lastConnectedMs = NowMs();
  return 1;
}

// Runs `use` on the profile store of the opened adapter; 0 before any adapter was opened or
// when the registry cannot be reached.
template <typename Use>
int32_t WithProfiles(Use use) {
  CardState& state = State();
  if (state.driverKey.empty()) return 0;
  auto registry = OpenRegistry();
  if (!registry) return 0;
  // Declared after `registry`, so it is destroyed before the registry it was built on. `use` runs
  // before this function returns, which lets callers capture their locals by reference.
  ProfileStore store{*registry, state.driverKey, NumbersAsFirstByte(), state.cipherKey};
  return use(store) ? 1 : 0;
}

}  // namespace
}  // namespace showcast::wzccard

using namespace showcast;
using namespace showcast::wzccard;

extern "C" {

int32_t WLAN_DLL_Initialize(void* state) {
  // Clears only the first four bytes, so `state` must point to at least that many.
  if (state != nullptr) std::memset(state, 0, 4);
  return 1;
}

int32_t WLAN_Enum_Device(void*) {
  return 1;
}

int32_t WLAN_Open_Adapter(void* adapterDescriptor) {
  if (adapterDescriptor == nullptr) return 0;
  return OpenAdapter(*As<cardlib::AdapterDescriptor>(adapterDescriptor));
}

int32_t WLAN_Close_Adapter(void) {
  cardlib::CloseAdapterChecked(State().context);
  return 1;
}

int32_t WLAN_Get_Info(void* networkRecord) {
  if (networkRecord == nullptr) return 0;
  return GetInfo(*As<NetworkRecord>(networkRecord));
}

int32_t WLAN_Set_Config(void* networkRecord) {
  if (networkRecord == nullptr) return 0;
  return SetConfig(*As<NetworkRecord>(networkRecord));
}

int32_t WLAN_Get_WEP_Info(void* wepRecord) {
  if (wepRecord == nullptr) return 0;
  As<cardlib::WepRecord>(wepRecord)->wepMode = 0;
  return 1;
}

int32_t WLAN_Set_WEP_Config(void* wepRecord) {
  if (wepRecord == nullptr) return 0;
  const bool off = As<cardlib::WepRecord>(wepRecord)->wepMode == 0;
  return SetWord(kOidWepStatus, off ? kWepDisabled : kWepEnabled) ? 1 : 0;
}

int32_t WLAN_Start_Site_Survey(void) {
  return StartScan() ? 1 : 0;
}

int32_t WLAN_Stop_Site_Survey(void) {
  return 1;
}

int32_t WLAN_Get_Site_Survey(void* surveyEntries, uint32_t* count, uint8_t freshScan) {
  if (count == nullptr) return 0;
  if (surveyEntries == nullptr) {
    *count = 0;
    return 0;
  }
  return GetSiteSurvey(As<cardlib::SurveyEntry>(surveyEntries), *count, freshScan != 0);
}

int32_t WLAN_Get_Site_Survey_Status(void*) {
  return 0;
}

int32_t WLAN_Get_Link_Speed(void) {
  return LinkSpeed();
}

int32_t WLAN_Get_Version_Info(void* versionRecord) {
  if (versionRecord == nullptr) return 0;
  auto& record = *As<cardlib::VersionRecord>(versionRecord);
  std::uint8_t word[4] = {};
  // On a failed query the record is still filled in, and only the return value tells the caller.
  const bool ok = OidQuery(State().context, cardlib::kOidVendorDriverVersion, word, sizeof word).ok;
  // The version is packed with its major part in the third byte: 0x00010207 gives 1, 2, 7. The top
  // byte is not used.
  record.driver[0] = word[2];
  record.driver[1] = word[1];
  record.driver[2] = word[0];
  record.driverFourth.Set(0);
  // The firmware figures are constants and do not come from the driver.
  record.firmware[0].Set(1);
  record.firmware[1].Set(0);
  record.firmware[2].Set(0);
  record.firmware[3].Set(789);
  return ok ? 1 : 0;
}

int32_t WLAN_Get_Mac_Info(void* macRecord) {
  if (macRecord == nullptr) return 0;
  auto& record = *As<cardlib::MacRecord>(macRecord);
  // The driver writes straight into the record, so its address is meaningful only when 1 is
  // returned.
  const auto answer =
      OidQuery(State().context, cardlib::kOid8023CurrentAddress, record.mac, sizeof record.mac);
  return answer.ok && answer.bytesDone == sizeof record.mac ? 1 : 0;
}

// The registry store keeps every key below HKEY_LOCAL_MACHINE, the only root this library uses.
int32_t WLAN_Open_Registry(void) {
  return 1;
}

int32_t WLAN_Close_Registry(void) {
  return 1;
}

int32_t WLAN_Read_ProfileList(char* profileList) {
  if (profileList == nullptr) return 0;
  // Before an adapter is open there is no key to hold a list: the caller gets an empty one.
  if (State().driverKey.empty()) {
    profileList[0] = '\0';
    return 1;
  }
  return WithProfiles([&](ProfileStore& store) {
    const std::string list = ReadProfileList(store);
    // The caller's buffer must hold WLAN_PROFILE_LIST_MIN_SIZE bytes; a longer list is cut to
    // leave room for the terminator.
    const std::size_t length = std::min<std::size_t>(list.size(), WLAN_PROFILE_LIST_MIN_SIZE - 1);
    std::memcpy(profileList, list.data(), length);
    profileList[length] = '\0';
    return true;
  });
}

int32_t WLAN_Write_ProfileList(const char* profileList) {
  if (profileList == nullptr) return 0;
  // Unlike reading, writing before an adapter was opened fails with 0.
  return WithProfiles([&](ProfileStore& store) { return WriteProfileList(store, profileList); });
}

int32_t WLAN_Read_Setting_From_Registry(void* settingsRecord, uint32_t source) {
  if (settingsRecord == nullptr) return 0;
  // `source` is handed on unchecked, and the reader's success or failure becomes 1 or 0.
  return WithProfiles([&](ProfileStore& store) {
    return ReadSettings(store, *As<cardlib::SettingsRecord>(settingsRecord), source);
  });
}

int32_t WLAN_Write_Setting_To_Registry(void* settingsRecord, uint32_t target) {
  if (settingsRecord == nullptr) return 0;
  return WithProfiles([&](ProfileStore& store) {
    return WriteSettings(store, *As<cardlib::SettingsRecord>(settingsRecord), target);
  });
}

int32_t WLAN_Read_Setting_From_ProfileRegistry(void* settingsRecord) {
  // The null check is left to the general call, as in the three wrappers below.
  return WLAN_Read_Setting_From_Registry(settingsRecord, WLAN_SETTINGS_PROFILE);
}

int32_t WLAN_Read_Setting_From_DriverRegistry(void* settingsRecord) {
  return WLAN_Read_Setting_From_Registry(settingsRecord, WLAN_SETTINGS_DRIVER);
}

int32_t WLAN_Write_Setting_To_ProfileRegistry(void* settingsRecord) {
  return WLAN_Write_Setting_To_Registry(settingsRecord, WLAN_SETTINGS_PROFILE);
}

int32_t WLAN_Write_Setting_To_DriverRegistry(void* settingsRecord) {
  return WLAN_Write_Setting_To_Registry(settingsRecord, WLAN_SETTINGS_DRIVER);
}

}  // extern "C"
