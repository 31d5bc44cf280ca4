// The exported operations: handle and event tables over the backend chosen at first use.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <mutex>

#include "outside/ndis/backend_choice.h"
#include "outside/ndis/ndis_backend.h"

#pragma GCC visibility push(default)
#include "outside/ndis/ndis_api.h"
#pragma GCC visibility pop

namespace showcast::ndis {
namespace {

// $SHOWCAST_WORLD names the simulated PC this process runs on; without it, NetworkManager's Wi-Fi
// devices when it manages any, else no adapter. One line on stderr says which and why.
NdisBackend& Backend() {
  static const std::unique_ptr<NdisBackend> backend = [] {
    BackendChoice choice = ChooseBackend(std::getenv("SHOWCAST_WORLD"),
                                         [](nm::Outcome& outcome) { return nm::Connect(outcome); });
    std::cerr << choice.line << std::endl;
    return std::move(choice.backend);
  }();
  return *backend;
}

// One mutex guards all the fields, and it is not held during backend calls. Handles start at 1 and
// wrap back to 1, so an issued handle is never 0 or W32N_INVALID_HANDLE.
struct Tables {
  std::mutex mutex;
  std::map<std::int32_t, std::string> adapters;  // handle -> service name
  std::int32_t nextHandle = 1;
  std::map<std::uint32_t, bool> events;  // handle -> signalled
  std::uint32_t nextEvent = 1;
  // The list position belongs to the process, not to a caller: two enumerations running at once
  // advance the same index.
  std::size_t nextAdapterIndex = 0;
};

Tables& State() {
  static Tables tables;
  return tables;
}

void CopyText(char (&field)[W32N_TEXT_SIZE], const std::string& text) {
  std::memset(field, 0, sizeof field);
  // Copying at most 259 bytes into the zeroed field keeps the last byte as terminator; longer text
  // is cut. Taking the array by reference is what makes sizeof give 260 here.
  std::memcpy(field, text.data(), std::min(text.size(), sizeof field - 1));
}

// Gives 0 on success; on 1 the record is left untouched.
std::int32_t Deliver(W32N_AdapterRegistryInfo* info, const std::optional<AdapterInfo>& adapter) {
  if (info == nullptr || !adapter) return 1;
  CopyText(info->description, adapter->description);
  CopyText(info->auxText, adapter->auxText);
  CopyText(info->serviceName, adapter->serviceName);
  return 0;
}

// Returns a copy, so the lock is released before the driver request starts and closing the handle
// meanwhile does not invalidate the name.
std::optional<std::string> ServiceOf(std::int32_t handle) {
  Tables& tables = State();
  std::lock_guard lock(tables.mutex);
  auto it = tables.adapters.find(handle);
  if (it == tables.adapters.end()) return std::nullopt;
  return it->second;
}

void SignalEventIn(const std::uint8_t* waitBlock) {
  if (waitBlock == nullptr) return;
  std::uint32_t event = 0;
  // Reads the handle from its highest byte down, so the bytes 2C 01 00 00 give 300. A handle that
  // is not in the table, such as 0, is ignored.
  for (int i = 3; i >= 0; --i) event = (event << 8) | waitBlock[W32N_WAIT_BLOCK_EVENT_OFFSET + i];
  Tables& tables = State();
  std::lock_guard lock(tables.mutex);
  auto it = tables.events.find(event);
  if (it != tables.events.end()) it->second = true;
}

}  // namespace
}  // namespace showcast::ndis

using showcast::ndis::Backend;
using showcast::ndis::State;

extern "C" {

int32_t W32N_IsWindowsNT(void) {
  return Backend().Platform().ntFamily ? 1 : 0;
}

int32_t W32N_IsWindows95(void) {
  const auto platform = Backend().Platform();
  // The minor version separates Windows 95 (4.0) from 98 (4.10) and ME (4.90); the family check
  // excludes NT 4.0.
  return !platform.ntFamily && platform.major == 4 && platform.minor == 0 ? 1 : 0;
}

int32_t W32N_OSGetPlatformVersion(int32_t which) {
  const auto platform = Backend().Platform();
  switch (which) {
    case W32N_PLATFORM_ID:
      return platform.ntFamily ? 2 : 1;
    case W32N_PLATFORM_MAJOR:
      return platform.major;
    case W32N_PLATFORM_MINOR:
      return platform.minor;
    default:
      return 0;
  }
}

int32_t W32N_GetAdapterRegistryInfo(W32N_AdapterRegistryInfo* info, const char* subkeyName) {
  if (subkeyName == nullptr) return 1;
  return showcast::ndis::Deliver(info, Backend().AdapterForSubkey(subkeyName));
}

int32_t W32N_GetFirstAdapterRegistryInfo(W32N_AdapterRegistryInfo* info) {
  auto adapter = Backend().AdapterAt(0);
  auto& tables = State();
  std::lock_guard lock(tables.mutex);
  // The restart happens even when there is no first adapter or info is null.
  tables.nextAdapterIndex = 1;
  return showcast::ndis::Deliver(info, adapter);
}

int32_t W32N_GetNextAdapterRegistryInfo(W32N_AdapterRegistryInfo* info) {
  auto& tables = State();
  std::size_t index = 0;
  {
    std::lock_guard lock(tables.mutex);
    index = tables.nextAdapterIndex;
  }
  auto adapter = Backend().AdapterAt(index);
  // The index moves only when an adapter was found, so calls past the end keep asking for the same
  // position. A null info still uses up the adapter.
  if (adapter) {
    std::lock_guard lock(tables.mutex);
    tables.nextAdapterIndex = index + 1;
  }
  return showcast::ndis::Deliver(info, adapter);
}

int32_t W32N_OpenAdapterA(const char* deviceName) {
  if (deviceName == nullptr) return W32N_INVALID_HANDLE;
  auto service = Backend().Open(deviceName);
  if (!service) return W32N_INVALID_HANDLE;
  auto& tables = State();
  std::lock_guard lock(tables.mutex);
  const std::int32_t handle = tables.nextHandle;
  // Wraps by hand because signed overflow is undefined.
  tables.nextHandle = handle == INT32_MAX ? 1 : handle + 1;
  tables.adapters[handle] = *service;
  return handle;
}

uint32_t W32N_MakeNdisRequest(
    int32_t handle, W32N_NdisRequest* request, uint8_t* waitBlock,
    int32_t /*waitForCompletion: every request completes before return*/) {
  if (request == nullptr) return W32N_STATUS_FAILURE;
  auto service = showcast::ndis::ServiceOf(handle);
  if (!service) return W32N_STATUS_FAILURE;
  auto* data = reinterpret_cast<std::uint8_t*>(static_cast<std::uintptr_t>(request->buffer));
  // A null buffer is accepted only with length 0 and reaches the driver as an empty span. The
  // early returns up to here leave the record unchanged and the event unsignalled.
  if (data == nullptr && request->bufferLength != 0) return W32N_STATUS_INVALID_DATA;
  const auto outcome = Backend().Request(*service, request->requestType, request->oid,
                                         {data, data == nullptr ? 0 : request->bufferLength});
  // Both counts are stored whatever the status, so a caller can read bytesNeeded after a failed
  // request too.
  request->bytesDone = outcome.bytesDone;
  request->bytesNeeded = outcome.bytesNeeded;
  // Signalled only after the counts are stored, so a thread that sees the event set through
  // W32N_IsEventSet also finds them filled in.
  showcast::ndis::SignalEventIn(waitBlock);
  return outcome.status;
}

// Only the table entry goes away; the backend is not told. A second close of the same handle gives
// 0.
int32_t W32N_CloseAdapter(int32_t handle) {
  auto& tables = State();
  std::lock_guard lock(tables.mutex);
  return tables.adapters.erase(handle) == 1 ? 1 : 0;
}

uint32_t W32N_CreateEvent(void) {
  auto& tables = State();
  std::lock_guard lock(tables.mutex);
  const std::uint32_t event = tables.nextEvent;
  tables.nextEvent = event == UINT32_MAX ? 1 : event + 1;
  tables.events[event] = false;
  return event;
}

// Reading does not clear the event: once signalled, it stays so until it is closed.
int32_t W32N_IsEventSet(uint32_t event) {
  auto& tables = State();
  std::lock_guard lock(tables.mutex);
  auto it = tables.events.find(event);
  return it != tables.events.end() && it->second ? 1 : 0;
}

int32_t W32N_CloseEvent(uint32_t event) {
  auto& tables = State();
  std::lock_guard lock(tables.mutex);
  return tables.events.erase(event) == 1 ? 1 : 0;
}

}  // extern "C"
