/*
 * Picks a client library by Windows version, loads it with dlopen and fills a table of function
 * pointers from it. The choice supplies the file name for loading, and release unloads the library
 * and clears the table. Loading is all or nothing: the table ends up fully bound or empty.
 */
#include "orinococard/client_api.h"

#include <dlfcn.h>

namespace showcast::orinococard {
namespace {

// A missing symbol leaves null in the slot; the cast takes its type from the slot's own
// declaration.
template <typename Fn>
bool Bind(void* library, const char* name, Fn& slot) {
  slot = reinterpret_cast<Fn>(dlsym(library, name));
  return slot != nullptr;
}

#define SHOWCAST_BIND(name) Bind(api.library, #name, api.name)

// Stops at the first missing symbol with the later slots still null, so LoadClientApi discards the
// whole table on false.
bool BindAll(ClientApi& api) {
  return SHOWCAST_BIND(WLConnect) && SHOWCAST_BIND(WLDisconnect) && SHOWCAST_BIND(WLChannelGet) &&
         SHOWCAST_BIND(WLDAISupRangeGet) && SHOWCAST_BIND(WLDAICompatibilityGet) &&
         SHOWCAST_BIND(WLDesiredSSIDGet) && SHOWCAST_BIND(WLDesiredSSIDSet) &&
         SHOWCAST_BIND(WLCurrentSSIDGet) && SHOWCAST_BIND(WLCurrentTXRateGet) &&
         SHOWCAST_BIND(WLCurrentBSSIDGet) && SHOWCAST_BIND(WLPortStatusGet) &&
         SHOWCAST_BIND(WLCommunicationsQualityGet) && SHOWCAST_BIND(WLScanAPGet) &&
         SHOWCAST_BIND(WLScanAPResultGet) && SHOWCAST_BIND(WLScanNetworkGet) &&
         SHOWCAST_BIND(WLScanNetworkResultGet) && SHOWCAST_BIND(WLInitializeProfiles) &&
         SHOWCAST_BIND(WLProfileIns) && SHOWCAST_BIND(WLProfileDel) &&
         SHOWCAST_BIND(WLCurrentProfileGet) && SHOWCAST_BIND(WLActiveProfileGet) &&
         SHOWCAST_BIND(WLCurrentProfileChannelGet) && SHOWCAST_BIND(WLCurrentProfileChannelSet) &&
         SHOWCAST_BIND(WLActiveProfileSet) && SHOWCAST_BIND(WLCurrentProfileDesiredSSIDGet) &&
         SHOWCAST_BIND(WLCurrentProfileDesiredSSIDSet) &&
         SHOWCAST_BIND(WLCurrentProfilePortTypeGet) &&
         SHOWCAST_BIND(WLCurrentProfileCreateIBSSGet) &&
         SHOWCAST_BIND(WLCurrentProfilePMEnabledGet) &&
         SHOWCAST_BIND(WLCurrentProfilePMEnabledSet) &&
         SHOWCAST_BIND(WLCurrentProfileCreateIBSSSet) &&
         SHOWCAST_BIND(WLCurrentProfileEncryptionGet) &&
         SHOWCAST_BIND(WLCurrentProfileEncryptionSet) &&
         SHOWCAST_BIND(WLCurrentProfileEncryptedGet) &&
         SHOWCAST_BIND(WLCurrentProfileEncryptedSet) && SHOWCAST_BIND(WLConfigNameGet) &&
         SHOWCAST_BIND(WLFirstProfileHandleGet) && SHOWCAST_BIND(WLNextProfileHandleGet) &&
         SHOWCAST_BIND(WLCurrentProfileNumberGet);
}

#undef SHOWCAST_BIND

}  // namespace

std::optional<LibraryChoice> ChooseClientLibrary(int platformId, int major, int minor,
                                                 bool windows95) {
  constexpr int kPlatformWin9x = 1;
  if (major == 4 && minor == 0) {
    return windows95 ? LibraryChoice{"libWALUC41.so", false}
                     : LibraryChoice{"libWALUC52.so", false};
  }
  if (platformId == kPlatformWin9x && major == 4 && (minor == 10 || minor == 90)) {
    return LibraryChoice{"libWALUC48.so", false};
  }
  if (platformId != kPlatformWin9x && major == 5 && (minor == 0 || minor == 1)) {
    return LibraryChoice{"libWALUC48.so", minor == 1};
  }
  return std::nullopt;
}

// Overwrites the table at once, so a library it still holds must be released beforehand.
bool LoadClientApi(const char* fileName, ClientApi& api) {
  api = ClientApi{};
  api.library = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
  if (api.library == nullptr) return false;
  if (BindAll(api)) return true;
  dlclose(api.library);
  api = ClientApi{};
  return false;
}

// An empty table gives false without a dlclose call. The table is cleared even when dlclose fails.
bool ReleaseClientApi(ClientApi& api) {
  const bool released = api.library != nullptr && dlclose(api.library) == 0;
  api = ClientApi{};
  return released;
}

}  // namespace showcast::orinococard
