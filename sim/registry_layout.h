// Where a simulated PC's registry keeps its network adapters, so the card libraries' walk of the
// network class key finds the world's adapters, and, on Windows 95/98/ME, where it keeps each
// adapter's device entry, TCP/IP binding and TCP/IP settings.
#pragma once

#include <cstdint>
#include <string>

#include "platform/registry_store.h"
#include "sim/world.h"

namespace showcast::sim {

// The network class key below HKEY_LOCAL_MACHINE for this Windows version.
std::string NetworkClassKey(const WindowsVersion& windows);
// Creates the network class key and one subkey per adapter holding its "DriverDesc" text, and on
// the 9x family each adapter's Win9xLayoutOf; false when the store cannot be written.
bool PopulateRegistry(const World& world, platform::RegistryStore& store);

// One 9x adapter's registry places: its class key's device identifier, its device entry below
// HKEY_DYN_DATA, its bindings and the TCP/IP driver key they lead to.
struct Win9xAdapterLayout {
  std::string classSubkey;    // "0000": the adapter key is "Net\\" + this
  std::string hardwareId;     // "PCI\\VEN_10B7&DEV_9050"
  std::uint8_t problem = 0;   // the device entry's problem number, 0 when it works
  bool tcpIpBound = true;     // whether the adapter has an MSTCP binding
  std::string tcpIpInstance;  // "0000": binding "MSTCP\\" + this, driver "NetTrans\\" + this
  std::string address;        // "0.0.0.0" when the adapter takes its address from DHCP
  std::string mask;
  std::string gateway;
};

// The layout a world adapter has: bound to TCP/IP when IP is enabled on it, its settings from the
// world, and the disabled problem when its device is disabled.
Win9xAdapterLayout Win9xLayoutOf(const NetworkAdapter& adapter);

// Writes the layout; a search through the device entry no longer finds what an earlier layout of
// the same class subkey wrote. False when the store refuses a value.
bool WriteWin9xLayout(platform::RegistryStore& store, const Win9xAdapterLayout& layout);

// The full key of the layout's TCP/IP settings.
std::string Win9xTcpIpSettingsKey(const Win9xAdapterLayout& layout);

}  // namespace showcast::sim
