// The ORiNOCO client API library as the card library uses it: which file serves this Windows
// version, loading it by that name and binding all of its entry points.
#pragma once

#include <optional>

#include "outside/waluc/waluc_api.h"

namespace showcast::orinococard {

struct LibraryChoice {
  const char* fileName;
  bool windowsXp;
};

// The client library for a platform (id 1 Windows 95/98/ME, 2 NT family) and version; nothing
// where no client library serves it.
std::optional<LibraryChoice> ChooseClientLibrary(int platformId, int major, int minor,
                                                 bool windows95);

// The loaded library and its 39 entry points.
struct ClientApi {
  void* library = nullptr;
  decltype(&::WLConnect) WLConnect = nullptr;
  decltype(&::WLDisconnect) WLDisconnect = nullptr;
  decltype(&::WLChannelGet) WLChannelGet = nullptr;
  decltype(&::WLDAISupRangeGet) WLDAISupRangeGet = nullptr;
  decltype(&::WLDAICompatibilityGet) WLDAICompatibilityGet = nullptr;
  decltype(&::WLDesiredSSIDGet) WLDesiredSSIDGet = nullptr;
  decltype(&::WLDesiredSSIDSet) WLDesiredSSIDSet = nullptr;
  decltype(&::WLCurrentSSIDGet) WLCurrentSSIDGet = nullptr;
  decltype(&::WLCurrentTXRateGet) WLCurrentTXRateGet = nullptr;
  decltype(&::WLCurrentBSSIDGet) WLCurrentBSSIDGet = nullptr;
  decltype(&::WLPortStatusGet) WLPortStatusGet = nullptr;
  decltype(&::WLCommunicationsQualityGet) WLCommunicationsQualityGet = nullptr;
  decltype(&::WLScanAPGet) WLScanAPGet = nullptr;
  decltype(&::WLScanAPResultGet) WLScanAPResultGet = nullptr;
  decltype(&::WLScanNetworkGet) WLScanNetworkGet = nullptr;
  decltype(&::WLScanNetworkResultGet) WLScanNetworkResultGet = nullptr;
  decltype(&::WLInitializeProfiles) WLInitializeProfiles = nullptr;
  decltype(&::WLProfileIns) WLProfileIns = nullptr;
  decltype(&::WLProfileDel) WLProfileDel = nullptr;
  decltype(&::WLCurrentProfileGet) WLCurrentProfileGet = nullptr;
  decltype(&::WLActiveProfileGet) WLActiveProfileGet = nullptr;
  decltype(&::WLCurrentProfileChannelGet) WLCurrentProfileChannelGet = nullptr;
  decltype(&::WLCurrentProfileChannelSet) WLCurrentProfileChannelSet = nullptr;
  decltype(&::WLActiveProfileSet) WLActiveProfileSet = nullptr;
  decltype(&::WLCurrentProfileDesiredSSIDGet) WLCurrentProfileDesiredSSIDGet = nullptr;
  decltype(&::WLCurrentProfileDesiredSSIDSet) WLCurrentProfileDesiredSSIDSet = nullptr;
  decltype(&::WLCurrentProfilePortTypeGet) WLCurrentProfilePortTypeGet = nullptr;
  decltype(&::WLCurrentProfileCreateIBSSGet) WLCurrentProfileCreateIBSSGet = nullptr;
  decltype(&::WLCurrentProfilePMEnabledGet) WLCurrentProfilePMEnabledGet = nullptr;
  decltype(&::WLCurrentProfilePMEnabledSet) WLCurrentProfilePMEnabledSet = nullptr;
  decltype(&::WLCurrentProfileCreateIBSSSet) WLCurrentProfileCreateIBSSSet = nullptr;
  decltype(&::WLCurrentProfileEncryptionGet) WLCurrentProfileEncryptionGet = nullptr;
  decltype(&::WLCurrentProfileEncryptionSet) WLCurrentProfileEncryptionSet = nullptr;
  decltype(&::WLCurrentProfileEncryptedGet) WLCurrentProfileEncryptedGet = nullptr;
  decltype(&::WLCurrentProfileEncryptedSet) WLCurrentProfileEncryptedSet = nullptr;
  decltype(&::WLConfigNameGet) WLConfigNameGet = nullptr;
  decltype(&::WLFirstProfileHandleGet) WLFirstProfileHandleGet = nullptr;
  decltype(&::WLNextProfileHandleGet) WLNextProfileHandleGet = nullptr;
  decltype(&::WLCurrentProfileNumberGet) WLCurrentProfileNumberGet = nullptr;
};

// Loads `fileName` and binds every entry point; false, with nothing loaded, when the file is
// missing or lacks one of them.
bool LoadClientApi(const char* fileName, ClientApi& api);
// Unloads the library and forgets its entry points; whether it was loaded and is now released.
bool ReleaseClientApi(ClientApi& api);

}  // namespace showcast::orinococard
