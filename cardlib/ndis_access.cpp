#include "cardlib/ndis_access.h"

#include <cstring>
#include <optional>

#include "cardlib/adapter_class_keys.h"

namespace showcast::cardlib {
namespace {

constexpr std::size_t kSubkeyNameSize = 16;
constexpr std::size_t kValueNameSize = 64;
constexpr std::size_t kValueDataSize = 64;
constexpr std::size_t kMacSize = 6;
constexpr std::uint32_t kConfigurationSize = 32;

constexpr const char* kClassKeyNt5 =
    "System\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}";
constexpr const char* kClassKeyNt = "Software\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards";
constexpr const char* kClassKey9x = "System\\CurrentControlSet\\Services\\Class\\Net";

// Text of 255 characters or more is cut to 254, leaving room for a terminator in a field of
// kDeviceNameSize.
std::string Truncated(std::string text) {
  if (text.size() >= kDeviceNameSize) text.resize(kDeviceNameSize - 1);
  return text;
}

// The bounded length keeps the read inside the field even when the name fills it without a
// terminating zero.
std::string ServiceName(const W32N_AdapterRegistryInfo& info) {
  return std::string(info.serviceName, strnlen(info.serviceName, sizeof info.serviceName));
}

// The major version matters only on the NT family: exactly 5 selects the class GUID key, any other
// value the NetworkCards key.
std::string NetworkClassKey() {
  if (W32N_IsWindowsNT() == 0) return kClassKey9x;
  return W32N_OSGetPlatformVersion(W32N_PLATFORM_MAJOR) == 5 ? kClassKeyNt5 : kClassKeyNt;
}

std::string InRoot(const std::string& keyBelowRoot) {
  return std::string(platform::kHkeyLocalMachine) + "\\" + keyBelowRoot;
}

// Writes the handle lowest byte first, so 0x00000123 becomes 23 01 00 00 whatever the host's byte
// order or the offset's alignment.
void StoreEventHandle(AdapterContext& context, std::uint32_t event) {
  for (std::size_t i = 0; i < 4; ++i) {
    context.waitBlock[W32N_WAIT_BLOCK_EVENT_OFFSET + i] =
        static_cast<std::uint8_t>(event >> (8 * i));
  }
}

// One request: the device is reopened when closed, a fresh event marks its completion, and any
// failure leaves the device closed so the next request starts with a new open.
std::optional<std::uint32_t> Request(AdapterContext& context, std::uint32_t requestType,
                                     std::uint32_t oid, const void* buffer, std::uint32_t length) {
  if (context.handle == kInvalidHandle && !OpenDevice(context)) return std::nullopt;
  // Must come before StoreEventHandle, because clearing afterwards would erase the event handle.
  context.waitBlock.fill(0);
  const std::uint32_t event = W32N_CreateEvent();
  if (event == 0) {
    CloseAdapterUnchecked(context);
    return std::nullopt;
  }
  StoreEventHandle(context, event);
  context.request.requestType = requestType;
  context.request.oid = oid;
  // The block carries only the address, so the caller's buffer has to stay valid throughout the
  // request.
  context.request.buffer = reinterpret_cast<std::uintptr_t>(buffer);
  context.request.bufferLength = length;
  context.request.bytesDone = 0;
  context.request.bytesNeeded = 0;
  const std::uint32_t status =
      W32N_MakeNdisRequest(context.handle, &context.request, context.waitBlock.data(), 1);
  // Closed before the status is examined, so success and failure both release the event.
  W32N_CloseEvent(event);
  if (status != W32N_STATUS_SUCCESS) {
    CloseAdapterUnchecked(context);
    return std::nullopt;
  }
  // Zero bytes done is still a success and stays distinct from nullopt.
  return context.request.bytesDone;
}

// Stores the device name of the adapter now in the context and opens it.
bool OpenDescribedAdapter(AdapterContext& context) {
  context.deviceName = DeviceNameFor(ServiceName(context.registryInfo));
  return OpenDevice(context);
}

// Succeeds at the first REG_SZ value. Running out of values, or meeting an oversized one earlier,
// gives false.
bool KeyHoldsText(platform::RegistryStore& registry, const std::string& keyBelowRoot) {
  const std::string key = InRoot(keyBelowRoot);
  for (std::size_t index = 0;; ++index) {
    auto value = registry.ValueAt(key, index);
    if (!value) return false;
    // The limits differ by one: a name may have at most 63 characters, while data may fill all 64
    // bytes.
    if (value->name.size() >= kValueNameSize || value->data.size() > kValueDataSize) return false;
    if (value->type == platform::kRegSz) return true;
  }
}

}  // namespace

// The old handle is overwritten without being closed, so call this only while the device is
// closed.
bool OpenDevice(AdapterContext& context) {
  context.handle = W32N_OpenAdapterA(context.deviceName.c_str());
  return context.handle != kInvalidHandle;
}

std::string DeviceNameFor(const std::string& serviceName) {
  return Truncated(W32N_IsWindowsNT() != 0 ? "\\Device\\" + serviceName : serviceName);
}

// Success does not promise a full buffer; a caller that needs an exact size must compare
// bytesDone, as AcceptStandardAdapter does.
QueryResult OidQuery(AdapterContext& context, std::uint32_t oid, void* buffer,
                     std::uint32_t length) {
  auto bytesDone = Request(context, W32N_REQUEST_QUERY, oid, buffer, length);
  return bytesDone ? QueryResult{true, *bytesDone} : QueryResult{};
}

bool OidSet(AdapterContext& context, std::uint32_t oid, const void* buffer, std::uint32_t length) {
  return Request(context, W32N_REQUEST_SET, oid, buffer, length).has_value();
}

bool FindAdapter(AdapterContext& context, platform::RegistryStore& registry,
                 const AcceptanceTest& accept) {
  context.found = 0;
  const std::string classKey = NetworkClassKey();
  // A Linux PC's registry file has no class key: the adapters the library lists stand in for it.
  AdapterClassKeys view(registry, InRoot(classKey), AdaptersKnownByServiceName());
  if (!view.KeyExists(InRoot(classKey))) return false;
  for (std::size_t index = 0;; ++index) {
    auto subkey = view.SubKeyAt(InRoot(classKey), index);
    if (!subkey || subkey->size() >= kSubkeyNameSize) return false;
    W32N_AdapterRegistryInfo info{};
    // An unknown subkey ends the walk before any test: its registry information was not filled.
    if (W32N_GetAdapterRegistryInfo(&info, subkey->c_str()) != 0) return false;
    context.registryInfo = info;
    context.registryKey = classKey + "\\" + *subkey;
    if (accept(context, view)) {
      context.found = 1;
      return true;
    }
  }
}

// Bits 8 to 15 are the minor and 16 to 23 the major version; the other bytes are ignored.
// 0x00010700 (1.7) and 0x00020000 (2.0) pass, 0x00010800 (1.8) does not.
bool IsNewCommandSet(std::uint32_t driverVersion) {
  const std::uint32_t minor = (driverVersion >> 8) & 0xFF;
  const std::uint32_t major = (driverVersion >> 16) & 0xFF;
  return major == 2 || (major == 1 && minor == 7);
}

bool AcceptPrismAdapter(AdapterContext& context, platform::RegistryStore& /*registry*/) {
  if (!OpenDescribedAdapter(context)) return false;
  std::uint8_t present[4] = {};
  const auto answer = OidQuery(context, kOidPrismCardPresent, present, sizeof present);
  // The buffer starts zeroed, so bytes that a short answer leaves unwritten count as zero here.
  if (!answer.ok || present[0] != 1 || present[1] != 0 || present[2] != 0 || present[3] != 0) {
    CloseAdapterUnchecked(context);
    return false;
  }
  std::uint8_t version[4] = {};
  const bool known = OidQuery(context, kOidVendorDriverVersion, version, sizeof version).ok;
  const std::uint32_t driverVersion =
      static_cast<std::uint32_t>(version[0]) | static_cast<std::uint32_t>(version[1]) << 8 |
      static_cast<std::uint32_t>(version[2]) << 16 | static_cast<std::uint32_t>(version[3]) << 24;
  // An unanswered version query selects 0 and does not reject the card.
  context.newCommandSet = known && IsNewCommandSet(driverVersion) ? 1 : 0;
  // A failed version query closed the device; the card still answered as a PRISM card.
  return context.handle != kInvalidHandle || OpenDevice(context);
}

bool AcceptStandardAdapter(AdapterContext& context, platform::RegistryStore& registry) {
  // Checked before opening, so a key without text is rejected with no device to close.
  if (!KeyHoldsText(registry, context.registryKey)) return false;
  if (!OpenDescribedAdapter(context)) return false;
  std::uint8_t mac[kMacSize] = {};
  const auto address = OidQuery(context, kOid8023CurrentAddress, mac, sizeof mac);
  std::uint8_t configuration[kConfigurationSize] = {};
  // The order matters: the configuration query is sent only after the address query returned
  // exactly 6 bytes.
  if (!address.ok || address.bytesDone != kMacSize ||
      !OidQuery(context, kOid80211Configuration, configuration, sizeof configuration).ok) {
    CloseAdapterUnchecked(context);
    return false;
  }
  return true;
}

bool FindOrinocoAdapter(AdapterContext& context) {
  W32N_AdapterRegistryInfo info{};
  W32N_AdapterRegistryInfo last{};
  bool matched = false;
  for (std::int32_t more = W32N_GetFirstAdapterRegistryInfo(&info); more == 0;
       more = W32N_GetNextAdapterRegistryInfo(&info)) {
    // Copied because the next call reuses info; the last entry read then survives the end of the
    // list. An empty list leaves it zeroed.
    last = info;
    if (std::strstr(last.description, "ORiNOCO") != nullptr) {
      matched = true;
      break;
    }
  }
  context.registryInfo = last;
  const std::string service = ServiceName(last);
  // For service "abc" the name is abc in double quotes on Windows 95 and \Device\abc elsewhere.
  context.deviceName =
      Truncated(W32N_IsWindows95() != 0 ? "\"" + service + "\"" : "\\Device\\" + service);
  // The result reports only the match; whether the open worked shows in context.handle, and found
  // is not touched.
  OpenDevice(context);
  return matched;
}

void CloseAdapterChecked(AdapterContext& context) {
  if (context.handle != kInvalidHandle) W32N_CloseAdapter(context.handle);
  context.handle = kInvalidHandle;
  context.found = 0;
}

// Request uses this variant on failure, so an adapter once found stays found and its next request
// can reopen it.
void CloseAdapterUnchecked(AdapterContext& context) {
  W32N_CloseAdapter(context.handle);
  context.handle = kInvalidHandle;
}

}  // namespace showcast::cardlib
