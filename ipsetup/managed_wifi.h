// The Wi-Fi devices NetworkManager manages: the ones IpSetup and GateLink hand to it.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "platform/network_manager/nm_client.h"

namespace showcast::ipsetup {

inline std::vector<nm::WifiDevice> ManagedWifiDevices(nm::Client& client) {
  std::vector<nm::WifiDevice> devices = client.WifiDevices();
  std::erase_if(devices, [](const nm::WifiDevice& device) { return !device.managed; });
  return devices;
}

}  // namespace showcast::ipsetup
