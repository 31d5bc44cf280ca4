// The NIC_* entry points: argument checks, the process-wide state and error code, and the
// records, over the process's backend.
// The C header comes first so that its declarations, and so these definitions, are exported.
#pragma GCC visibility push(default)
#include "ipsetup/ipsetup_api.h"
#pragma GCC visibility pop

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "ipsetup/ip_backend.h"
#include "ipsetup/nic_records.h"
#include "ipsetup/version_code.h"

namespace showcast::ipsetup {
namespace {

// Callers may not serialise their calls; one lock keeps the shared state consistent anyway.
std::mutex callLock;
// Atomic because NIC_GetNicErrorCode reads it without the lock. It is one value for the process,
// so a thread may read the code of another thread's call.
std::atomic<std::int32_t> errorCode{0};
// Zero means the backend has not been asked yet; KnownVersionCode fills it in.
std::int32_t versionCode = 0;
// Set by the first attempt to open a session and not cleared by closing one, so calls after a
// close report kNotConnected rather than kNotAvailable.
bool configOpened = false;
bool configConnected = false;
bool adapterSelected = false;
bool deviceListOpen = false;

// The longest address text a configuration method passes on, as its wide-text conversion allows.
constexpr std::size_t kMaxMethodText = 260;

// Returns 0, the entry points' value for failure, so that a caller can store the code and leave in
// one statement. Succeed is its counterpart with 1.
std::int32_t Fail(std::int32_t code) {
  errorCode = code;
  return 0;
}

std::int32_t Succeed() {
  errorCode = kSuccess;
  return 1;
}

// Asks the backend once and keeps the answer. The caller must hold the lock, because the cached
// value is a plain integer.
std::int32_t KnownVersionCode() {
  if (versionCode == 0) versionCode = VersionCode(ProcessBackend().Version());
  return versionCode;
}

// The MAC of 12 hexadecimal digits at the start of `text`, either case.
std::optional<MacBytes> ParseMacText(const char* text) {
  MacBytes mac{};
  for (std::size_t i = 0; i < 12; ++i) {
    const char c = text[i];
    // The terminator is no hexadecimal digit, so a short text stops here before anything past its
    // end is read. Separators are refused as well: "00:1A" fails at the colon. Text after the
    // twelfth digit is not looked at.
    if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return std::nullopt;
    const int digit = std::isdigit(static_cast<unsigned char>(c)) != 0
                          ? c - '0'
                          : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
    // Two digits make one byte, high half first: for "1A" the byte is 1 after the first digit,
    // then 1 << 4 | 10, which is 0x1A.
    mac[i / 2] = static_cast<std::uint8_t>(mac[i / 2] << 4 | digit);
  }
  return mac;
}

// Longer text is cut to the limit, not refused, and no more than that many characters are read
// from the caller's memory.
std::string MethodText(const char* text) {
  return std::string(text, strnlen(text, kMaxMethodText));
}

// The record is zeroed first so that no bytes of the caller's old memory remain between or after
// the texts. On the Windows 9x family the description also fills the name field.
void FillInfoRecord(NicInfoRecord& record, const AdapterInfo& adapter, bool onWin9x) {
  std::memset(&record, 0, sizeof record);
  PutTerminated(record.description, adapter.description);
  PutTerminated(record.name, onWin9x ? adapter.description : adapter.name);
  PutAddress(record.address, adapter.address);
  PutAddress(record.mask, adapter.mask);
  PutAddress(record.gateway, adapter.gateway);
  record.dhcpEnabled.Set(adapter.dhcpEnabled ? 1 : 0);
  PutAddress(record.dhcpServer, adapter.dhcpServer);
  std::memcpy(record.mac, adapter.mac.data(), adapter.mac.size());
}

// The adapter list, or the failure code it gives.
std::optional<AdapterList> ReadAdapters() {
  AdapterList list = ProcessBackend().Adapters();
  if (list.status == ListStatus::kOk) return list;
  // The error code is already set when nothing is returned, so callers return 0 directly without
  // calling Fail.
  errorCode = list.status == ListStatus::kNoData ? kNoAdapterWithMac : kAdapterListUnreadable;
  return std::nullopt;
}

// Reports the earliest missing step: open, then connect, then select. It only returns the code;
// the caller stores it through Fail.
std::int32_t ConfigurationChecks() {
  if (!configOpened) return kNotAvailable;
  if (!configConnected) return kNotConnected;
  if (!adapterSelected) return kNoAdapterSelected;
  return kSuccess;
}

std::int32_t MethodResult(bool accepted) {
  return accepted ? Succeed() : Fail(kMethodFailed);
}

// The casts matter: std::tolower is undefined for a negative char, which a byte above 127 may be.
bool CaseInsensitiveEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Views the caller's memory in place without a copy; the caller must have refused null before.
const NicDeviceRecord& DeviceRecord(const void* record) {
  return *static_cast<const NicDeviceRecord*>(record);
}

// Finds the adapter by MAC, confirms its interface index and hands that index to the backend. The
// lock must be held. Malformed MAC text matches no adapter and ends as kNoAdapterWithMac, but the
// list is read first, so an unreadable list is reported ahead of it.
std::int32_t ReleaseOrRenew(const char* macText, bool renew) {
  if (macText == nullptr) return Fail(kNullArgument);
  auto list = ReadAdapters();
  if (!list) return 0;
  const auto mac = ParseMacText(macText);
  const AdapterInfo* adapter = nullptr;
  for (const auto& candidate : list->adapters) {
    if (mac && candidate.mac == *mac) {
      adapter = &candidate;
      break;
    }
  }
  // Index 0 stands for no interface, so such an adapter cannot be released or renewed.
  if (adapter == nullptr || adapter->interfaceIndex == 0) return Fail(kNoAdapterWithMac);
  auto indexes = ProcessBackend().InterfaceIndexes();
  if (!indexes) return Fail(kAdapterListUnreadable);
  bool listed = false;
  // The index must also appear in a second, separate listing; an interface that vanished after the
  // first one is caught here.
  for (std::uint32_t index : *indexes) listed = listed || index == adapter->interfaceIndex;
  if (!listed) return Fail(kNoAdapterWithMac);
  IpBackend& backend = ProcessBackend();
  if (renew) {
    return backend.RenewAddress(adapter->interfaceIndex) ? Succeed() : Fail(kRenewFailed);
  }
  return backend.ReleaseAddress(adapter->interfaceIndex) ? Succeed() : Fail(kReleaseFailed);
}

}  // namespace
}  // namespace showcast::ipsetup

using namespace showcast::ipsetup;

extern "C" {

int32_t NIC_GetWindowsVersion(int32_t* code) {
  const std::lock_guard lock(callLock);
  if (code == nullptr) return Fail(kNullArgument);
  *code = KnownVersionCode();
  return Succeed();
}

// Takes no lock, so it answers even while another thread's call is still running, and it leaves
// the code as it is.
int32_t NIC_GetNicErrorCode(void) {
  return errorCode;
}

int32_t NIC_GetErrorMessage(char* buffer, uint32_t bufferSize) {
  // errno is saved first, because taking the lock or any later library call could change it.
  const int systemError = errno;
  const std::lock_guard lock(callLock);
  if (buffer == nullptr) return Fail(kNullArgument);
  char message[512];
  // The number is padded to five digits, so error 2 starts with "(00002) " followed by the
  // system's text.
  const int length =
      std::snprintf(message, sizeof message, "(%05d) %s", systemError, std::strerror(systemError));
  // A length equal to the buffer size is refused too, since the terminator needs one more byte: 20
  // characters need a buffer of 21. Nothing is written on refusal.
  if (length < 0 || static_cast<std::size_t>(length) >= bufferSize) return Fail(kMoreData);
  std::memcpy(buffer, message, static_cast<std::size_t>(length) + 1);
  return Succeed();
}

// Works in two steps: with null `records` it only gives a count and fails with kMoreData, then the
// caller passes an array. The first count covers interfaces and the second adapters, so the two
// may differ.
int32_t NIC_GetNicIPAddressInfo(void* records, uint32_t capacity, uint32_t* count) {
  const std::lock_guard lock(callLock);
  if (records == nullptr) {
    if (count == nullptr) return Fail(kNullArgument);
    *count = ProcessBackend().InterfaceCount();
    return Fail(kMoreData);
  }
  if (count == nullptr) return Fail(kNullArgument);
  auto list = ReadAdapters();
  if (!list) return 0;
  const bool onWin9x = IsWin9xFamily(KnownVersionCode());
  auto* out = static_cast<NicInfoRecord*>(records);
  *count = 0;
  errorCode = kSuccess;
  // Counting goes on past the capacity. With three adapters and room for two, two records are
  // filled, the count is 3, and the call returns 0 with kMoreData.
  for (const auto& adapter : list->adapters) {
    if (*count < capacity) {
      FillInfoRecord(out[*count], adapter, onWin9x);
    } else {
      errorCode = kMoreData;
    }
    ++*count;
  }
  return errorCode == kSuccess ? 1 : 0;
}

int32_t NIC_GetNicIPAddress(const uint8_t* mac, char* address, char* mask) {
  const std::lock_guard lock(callLock);
  if (address == nullptr || mask == nullptr) return Fail(kNullArgument);
  auto list = ReadAdapters();
  if (!list) return 0;
  for (const auto& adapter : list->adapters) {
    // A null MAC skips the comparison, so the first adapter in the list answers.
    if (mac != nullptr && std::memcmp(adapter.mac.data(), mac, adapter.mac.size()) != 0) continue;
    // Each text is cut to kAddressTextSize characters and then terminated, so both buffers need
    // room for one byte more than that.
    const std::string_view addressText(adapter.address.data(),
                                       std::min(adapter.address.size(), kAddressTextSize));
    const std::string_view maskText(adapter.mask.data(),
                                    std::min(adapter.mask.size(), kAddressTextSize));
    addressText.copy(address, addressText.size());
    address[addressText.size()] = '\0';
    maskText.copy(mask, maskText.size());
    mask[maskText.size()] = '\0';
    break;
  }
  return Succeed();
}

int32_t NIC_OpenConfigMgr(void) {
  const std::lock_guard lock(callLock);
  if (IsWin9xFamily(KnownVersionCode())) return Fail(kNotAvailable);
  // An open session is kept as it is. The backend is not asked again, so the current selection
  // survives a repeated open.
  if (configConnected) return Succeed();
  // Set before the backend is asked, so after a failed open later calls report kNotConnected, not
  // kNotAvailable.
  configOpened = true;
  const SessionCode code = ProcessBackend().OpenConfiguration();
  if (code != kSuccess) return Fail(code);
  configConnected = true;
  return Succeed();
}

// Closing again after a close succeeds as well, because only a session that was never opened is
// refused.
int32_t NIC_CloseConfigMgr(void) {
  const std::lock_guard lock(callLock);
  if (!configOpened) return Fail(kNotAvailable);
  ProcessBackend().CloseConfiguration();
  configConnected = false;
  // The selected flag outlives the session: after a new open without a new selection, a method
  // reaches the released adapter and fails there, never on another adapter.
  return Succeed();
}

int32_t NIC_SpecifyNicAdapter(const char* macText) {
  const std::lock_guard lock(callLock);
  if (!configOpened) return Fail(kNotAvailable);
  if (!configConnected) return Fail(kNotConnected);
  if (macText == nullptr) return Fail(kNullArgument);
  // Cleared before the text is parsed. Malformed text returns without reaching the backend, which
  // may still hold its old selection; this flag then keeps the configuration methods away from it.
  adapterSelected = false;
  const auto mac = ParseMacText(macText);
  if (!mac) return Fail(kAdapterNotFound);
  switch (ProcessBackend().SelectAdapter(*mac)) {
    case SelectOutcome::kSelected:
      adapterSelected = true;
      return Succeed();
    case SelectOutcome::kQueryFailed:
      return Fail(kAdapterQueryFailed);
    case SelectOutcome::kNone:
    case SelectOutcome::kNotFound:
      break;
  }
  return Fail(kAdapterNotFound);
}

int32_t NIC_EnableDHCP(void) {
  const std::lock_guard lock(callLock);
  if (const std::int32_t code = ConfigurationChecks(); code != kSuccess) return Fail(code);
  IpBackend& backend = ProcessBackend();
  // Only a state known to be off goes on. An unreadable state compares unequal to false as well,
  // so it gives the same code as DHCP being on.
  if (backend.SelectedDhcpEnabled() != std::optional<bool>(false)) {
    return Fail(kDhcpAlreadyEnabled);
  }
  return MethodResult(backend.EnableDhcp());
}

// The session is checked before the arguments, so null text without a session reports the
// session's code. The texts are not parsed here; whatever makes the backend refuse them, the
// caller sees kMethodFailed.
int32_t NIC_EnableStaticIP(const char* address, const char* mask) {
  const std::lock_guard lock(callLock);
  if (const std::int32_t code = ConfigurationChecks(); code != kSuccess) return Fail(code);
  if (address == nullptr || mask == nullptr) return Fail(kNullArgument);
  return MethodResult(ProcessBackend().EnableStatic(MethodText(address), MethodText(mask)));
}

// Empty text is passed on like any other; only null is refused here.
int32_t NIC_SetGateways(const char* gateway) {
  const std::lock_guard lock(callLock);
  if (const std::int32_t code = ConfigurationChecks(); code != kSuccess) return Fail(code);
  if (gateway == nullptr) return Fail(kNullArgument);
  return MethodResult(ProcessBackend().SetGateway(MethodText(gateway)));
}

int32_t NIC_OpenDeviceMgr(void) {
  const std::lock_guard lock(callLock);
  // Refusing a second open keeps the backend's list unchanged until it is closed, so the device
  // indexes already handed out in records still fit it.
  if (deviceListOpen) return Fail(kDeviceListAlreadyOpen);
  if (!ProcessBackend().OpenDeviceList()) return Fail(kDeviceListOpenFailed);
  deviceListOpen = true;
  KnownVersionCode();
  return Succeed();
}

int32_t NIC_CloseDeviceMgr(void) {
  const std::lock_guard lock(callLock);
  if (!deviceListOpen) return Fail(kDeviceListNotOpen);
  // The flag is cleared only after the backend has closed its list, so a failed close can be tried
  // again.
  if (!ProcessBackend().CloseDeviceList()) return Fail(kDeviceListCloseFailed);
  deviceListOpen = false;
  return Succeed();
}

int32_t NIC_GetActiveNICs(void* records, uint32_t capacity, uint32_t* count) {
  const std::lock_guard lock(callLock);
  if (!deviceListOpen) return Fail(kDeviceListNotOpen);
  if (records == nullptr || count == nullptr) return Fail(kNullArgument);
  IpBackend& backend = ProcessBackend();
  const bool onWin9x = IsWin9xFamily(KnownVersionCode());
  auto* out = static_cast<NicDeviceRecord*>(records);
  errorCode = kSuccess;
  *count = 0;
  const auto devices = backend.Devices();
  for (std::uint32_t index = 0; index < devices.size(); ++index) {
    const DeviceInfo& device = devices[index];
    // Beyond the capacity every device counts, so the count sizes an array for all of them.
    if (*count >= capacity) {
      errorCode = kMoreData;
      ++*count;
      continue;
    }
    // A device without a description or key gets no record, but its index is still used up. If
    // device 1 of 0, 1 and 2 is skipped, the two records hold device indexes 0 and 2, so a
    // record's place in the array is not its device index.
    if (device.description.empty() || device.adapterKey.empty()) continue;
    NicDeviceRecord& record = out[*count];
    PutTerminated(record.description, device.description);
    PutTerminated(record.adapterKey, device.adapterKey);
    // Outside the Windows 9x family the state field is not written and keeps what the caller's
    // array held, which NIC_ChangeNicStatus later compares with the wanted state.
    if (onWin9x) {
      const auto state = backend.ReadDeviceState(index);
      record.state.Set(state && state->works ? 1 : 0);
    }
    record.deviceIndex.Set(index);
    ++*count;
  }
  // Only an empty device list is an error; a list whose devices were all skipped succeeds with a
  // count of 0.
  if (devices.empty()) return Fail(kNoActiveAdapter);
  return errorCode == kSuccess ? 1 : 0;
}

int32_t NIC_AdapterIsDisable(void* record, uint32_t* state) {
  const std::lock_guard lock(callLock);
  if (!deviceListOpen) return Fail(kDeviceListNotOpen);
  if (record == nullptr || state == nullptr) return Fail(kNullArgument);
  auto& device = *static_cast<NicDeviceRecord*>(record);
  const auto current = ProcessBackend().ReadDeviceState(device.deviceIndex.Get());
  if (!current) return Fail(kDeviceEntryUnreadable);
  // An unknown state still succeeds but leaves both `state` and the record as they were, so the
  // caller should set `state` beforehand.
  if (current->known) {
    *state = current->works ? 1 : 0;
    device.state.Set(*state);
  }
  return Succeed();
}

int32_t NIC_ChangeNicStatus(void* record, uint32_t wantedState) {
  const std::lock_guard lock(callLock);
  if (!deviceListOpen) return Fail(kDeviceListNotOpen);
  if (record == nullptr) return Fail(kNullArgument);
  auto& device = *static_cast<NicDeviceRecord*>(record);
  // Exactly 1 means enable; every other value means disable.
  const bool enable = wantedState == 1;
  const std::uint32_t wanted = enable ? 1 : 0;
  // The old state comes from the caller's record, not from the system, so a stale record decides
  // whether anything is done.
  const std::uint32_t oldState = device.state.Get();
  // Returns 1 although the code is not kSuccess, so Succeed cannot be used here: it would
  // overwrite kAlreadyInState.
  if (oldState == wanted) {
    errorCode = kAlreadyInState;
    return 1;
  }
  IpBackend& backend = ProcessBackend();
  const std::uint32_t index = device.deviceIndex.Get();
  if (!backend.SetDeviceEnabled(index, enable)) return Fail(kStateChangeFailed);
  const auto now = backend.ReadDeviceState(index);
  // A state that can be read back is believed; otherwise the wanted one is taken as reached.
  // kStateUnchanged can therefore arise only from a known state.
  const std::uint32_t newState = now && now->known ? (now->works ? 1 : 0) : wanted;
  if (newState == oldState) return Fail(kStateUnchanged);
  device.state.Set(newState);
  return Succeed();
}

// Acts on the device index in the record and leaves the record itself unchanged.
int32_t NIC_PropertyChange(void* record) {
  const std::lock_guard lock(callLock);
  if (!deviceListOpen) return Fail(kDeviceListNotOpen);
  if (record == nullptr) return Fail(kNullArgument);
  const auto index = DeviceRecord(record).deviceIndex.Get();
  return ProcessBackend().RestartDevice(index) ? Succeed() : Fail(kRestartFailed);
}

// Finds the adapter that belongs to a device record and writes its MAC followed by a zero byte, so
// the buffer must hold one byte more than the MAC. The adapters are listed anew and need not be in
// device order, hence the match by text.
int32_t NIC_GetMACAddress(const void* record, uint8_t* macAndZero) {
  const std::lock_guard lock(callLock);
  if (!deviceListOpen) return Fail(kDeviceListNotOpen);
  if (record == nullptr || macAndZero == nullptr) return Fail(kNullArgument);
  auto list = ReadAdapters();
  if (!list) return 0;
  const NicDeviceRecord& device = DeviceRecord(record);
  const bool onWin9x = IsWin9xFamily(KnownVersionCode());
  // A braced interface identifier is 38 characters long.
  constexpr std::size_t kInterfaceIdLength = 38;
  for (const auto& adapter : list->adapters) {
    bool same = false;
    if (onWin9x) {
      const std::string_view wanted = FieldText(device.description);
      // Only the shorter length is compared, so "Ethernet" matches "Ethernet Adapter". Without the
      // length check an empty description would match the first adapter.
      const std::size_t length = std::min(wanted.size(), adapter.description.size());
      same = length > 0 &&
             CaseInsensitiveEqual(wanted.substr(0, length),
                                  std::string_view(adapter.description).substr(0, length));
    } else {
      // Text beyond the identifier's length is ignored on both sides. Shorter names such as "eth0"
      // are compared whole.
      const std::string_view wanted = FieldText(device.adapterKey).substr(0, kInterfaceIdLength);
      same = CaseInsensitiveEqual(wanted,
                                  std::string_view(adapter.name).substr(0, kInterfaceIdLength));
    }
    if (!same) continue;
    std::memcpy(macAndZero, adapter.mac.data(), adapter.mac.size());
    macAndZero[adapter.mac.size()] = 0;
    return Succeed();
  }
  return Fail(kNoAdapterNamed);
}

int32_t NIC_EnableDHCP9x(const void* record) {
  const std::lock_guard lock(callLock);
  if (record == nullptr) return Fail(kNullArgument);
  const std::string key(FieldText(DeviceRecord(record).adapterKey));
  // The backend's own code becomes the error code, unlike the session methods, which reduce a
  // failure to kMethodFailed.
  const std::int32_t code = ProcessBackend().EnableDhcp9x(key);
  return code == kSuccess ? Succeed() : Fail(code);
}

int32_t NIC_EnableStaticIP9x(const void* record, const char* address, const char* mask,
                             const char* gateway) {
  const std::lock_guard lock(callLock);
  if (record == nullptr || address == nullptr || mask == nullptr || gateway == nullptr) {
    return Fail(kNullArgument);
  }
  const std::string key(FieldText(DeviceRecord(record).adapterKey));
  // The three texts go on uncut; the length limit of MethodText applies only to the session
  // methods.
  const std::int32_t code = ProcessBackend().EnableStatic9x(key, address, mask, gateway);
  return code == kSuccess ? Succeed() : Fail(code);
}

int32_t NIC_GetDHCPStatusforMe(const char* adapterKey, uint32_t* dhcpFlag) {
  const std::lock_guard lock(callLock);
  if (adapterKey == nullptr || dhcpFlag == nullptr) return Fail(kNullArgument);
  // Nothing means the setting could not be read, and `dhcpFlag` is then left unwritten.
  const auto dhcp = ProcessBackend().DhcpStatus9x(adapterKey);
  if (!dhcp) return Fail(kDhcpStatusUnreadable);
  *dhcpFlag = *dhcp ? 1 : 0;
  return Succeed();
}

// Needs neither a session nor an open device list. The lock is held until the backend returns, so
// other calls that take it wait that long.
int32_t NIC_NicIpReleaseAddress(const char* macText) {
  const std::lock_guard lock(callLock);
  return ReleaseOrRenew(macText, false);
}

int32_t NIC_NicIpRenewAddress(const char* macText) {
  const std::lock_guard lock(callLock);
  return ReleaseOrRenew(macText, true);
}

}  // extern "C"
