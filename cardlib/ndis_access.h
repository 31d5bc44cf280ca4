// Finding, opening and talking to the wireless adapter through the NDIS request library. Each card
// library links its own copy and keeps one AdapterContext for the process; calls must not overlap.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "outside/ndis/ndis_api.h"
#include "platform/registry_store.h"

namespace showcast::cardlib {

inline constexpr std::int32_t kInvalidHandle = W32N_INVALID_HANDLE;
inline constexpr std::size_t kDeviceNameSize = 255;

inline constexpr std::uint32_t kOidVendorDriverVersion = 0x00010116;
inline constexpr std::uint32_t kOid8023CurrentAddress = 0x01010102;
inline constexpr std::uint32_t kOid80211Configuration = 0x0D010211;
inline constexpr std::uint32_t kOidPrismCardPresent = 0xFF010199;

// The request block handed to the NDIS request library; its layout (48 bytes on 64-bit, the
// buffer address widened to 8 bytes) is documented with W32N_NdisRequest.
using NdisRequestBlock = W32N_NdisRequest;
static_assert(sizeof(NdisRequestBlock) == 48);
static_assert(offsetof(NdisRequestBlock, requestType) == 20);
static_assert(offsetof(NdisRequestBlock, oid) == 24);
static_assert(offsetof(NdisRequestBlock, buffer) == 28);
static_assert(offsetof(NdisRequestBlock, bufferLength) == 36);
static_assert(offsetof(NdisRequestBlock, bytesDone) == 40);
static_assert(offsetof(NdisRequestBlock, bytesNeeded) == 44);
static_assert(sizeof(W32N_AdapterRegistryInfo) == 780);

struct AdapterContext {
  int found = 0;
  std::uint8_t newCommandSet = 0;
  std::string deviceName;   // at most kDeviceNameSize - 1 characters
  std::string registryKey;  // below HKEY_LOCAL_MACHINE, without the root
  W32N_AdapterRegistryInfo registryInfo{};
  std::int32_t handle = kInvalidHandle;
  std::array<std::uint8_t, W32N_WAIT_BLOCK_SIZE> waitBlock{};
  NdisRequestBlock request{};
};

struct QueryResult {
  bool ok = false;
  std::uint32_t bytesDone = 0;
};

// Queries `oid` into the caller's buffer, reopening the device first when it is closed; a failed
// request closes the device.
QueryResult OidQuery(AdapterContext& context, std::uint32_t oid, void* buffer,
                     std::uint32_t length);
// Sets `oid` from the caller's buffer (length 0 sends a command without data), reopening and
// closing as OidQuery does.
bool OidSet(AdapterContext& context, std::uint32_t oid, const void* buffer, std::uint32_t length);

// Opens `context.deviceName`; whether the handle is now valid.
bool OpenDevice(AdapterContext& context);
// The name to open the adapter of `serviceName` by: "\Device\<service>" on the NT family, the
// service name alone elsewhere; truncated to the context's field.
std::string DeviceNameFor(const std::string& serviceName);

// Whether the adapter now described by the context is the library's card. It opens the device
// itself (after storing the device name) and leaves it open when it passes.
using AcceptanceTest =
    std::function<bool(AdapterContext& context, platform::RegistryStore& registry)>;

// Walks the network class key for the first adapter that passes `accept`; fills the context and
// leaves that adapter open with found = 1. False (found = 0) when none passes.
bool FindAdapter(AdapterContext& context, platform::RegistryStore& registry,
                 const AcceptanceTest& accept);

// The PRISM card's test: the presence query reads 1; newCommandSet follows the driver version.
bool AcceptPrismAdapter(AdapterContext& context, platform::RegistryStore& registry);
// Whether a driver version (bytes low to high: build, minor, major, fourth) answers the current
// PRISM command set.
bool IsNewCommandSet(std::uint32_t driverVersion);
// The standard 802.11 card's test: the adapter's key holds a text value, the device reports a
// 6-byte MAC address and answers the configuration query.
bool AcceptStandardAdapter(AdapterContext& context, platform::RegistryStore& registry);

// Searches the adapter list for the first description containing "ORiNOCO", takes the last
// adapter read when none does, and opens it at once. Whether an ORiNOCO adapter was found.
bool FindOrinocoAdapter(AdapterContext& context);

// Closes a valid handle and forgets the adapter (found = 0).
void CloseAdapterChecked(AdapterContext& context);
// Closes whatever the handle holds, valid or not, and marks it closed; found stays.
void CloseAdapterUnchecked(AdapterContext& context);

}  // namespace showcast::cardlib
