// The registry places where Windows 95/98/ME keep one adapter's device entry, TCP/IP binding and
// settings, written into a test world's registry store.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/registry_store.h"

namespace showcast::testing {

struct Win9xAdapterLayout {
  std::string classSubkey;    // "0000": the adapter key is "Net\\" + this
  std::string hardwareId;     // "PCI\\VEN_10B7&DEV_9050"
  std::uint8_t problem = 0;   // the device entry's problem number, 0 when it works
  bool tcpIpBound = true;     // whether the adapter has an MSTCP binding
  std::string tcpIpInstance;  // "0000": binding "MSTCP\\" + this, driver "NetTrans\\" + this
  std::string address;
  std::string mask;
  std::string gateway;
};

// Writes the layout; false when the store refuses a value.
bool WriteWin9xLayout(platform::RegistryStore& store, const Win9xAdapterLayout& layout);

// The full key of the layout's TCP/IP settings.
std::string TcpIpSettingsKey(const Win9xAdapterLayout& layout);
// The bytes of a value as stored; nothing when it is missing.
std::optional<std::string> StoredBytes(platform::RegistryStore& store, const std::string& key,
                                       const std::string& name);

}  // namespace showcast::testing
