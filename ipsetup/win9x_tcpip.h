// Where Windows 95/98/ME keep an adapter's TCP/IP settings and device state in the registry,
// and the 9x configuration functions over those places.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/registry_store.h"

namespace showcast::ipsetup {

// The adapter's entry among the present devices (HKEY_DYN_DATA "Config Manager\\Enum").
struct ConfigManagerEntry {
  std::string keyPath;       // full path of the entry's key
  std::string hardwarePath;  // its "HardWareKey" text
  bool works = false;        // "Problem" missing or its first byte 0
};

// The present-device entry of the adapter whose class key is `adapterKey`; nothing when its
// hardware is not present.
std::optional<ConfigManagerEntry> FindConfigManagerEntry(platform::RegistryStore& store,
                                                         const std::string& adapterKey);
// The full path of the adapter's TCP/IP settings key; nothing when the adapter, its TCP/IP
// binding or the binding's driver cannot be found.
std::optional<std::string> FindTcpIpSettingsKey(platform::RegistryStore& store,
                                                const std::string& adapterKey);

// Switches the adapter's TCP/IP settings to DHCP; a NIC code (1, 523, 528 or 529).
std::int32_t EnableDhcp9x(platform::RegistryStore& store, const std::string& adapterKey);
// Stores a fixed address, mask and gateway; a NIC code (1 or 530).
std::int32_t EnableStatic9x(platform::RegistryStore& store, const std::string& adapterKey,
                            const std::string& address, const std::string& mask,
                            const std::string& gateway);
// Whether the adapter takes its address from DHCP; nothing when that cannot be read.
std::optional<bool> DhcpStatus9x(platform::RegistryStore& store, const std::string& adapterKey);

}  // namespace showcast::ipsetup
