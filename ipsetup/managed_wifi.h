// The Wi-Fi devices NetworkManager manages: the ones IpSetup and GateLink hand to it, and whether
// there are any to hand.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/network_manager/nm_client.h"

namespace showcast::ipsetup {

std::vector<nm::WifiDevice> ManagedWifiDevices(nm::Client& client);

// Reaches NetworkManager, or says in `outcome` why it could not.
using NmConnector = std::function<std::unique_ptr<nm::Client>(nm::Outcome& outcome)>;

struct NmChoice {
  // Set when NetworkManager runs and manages a Wi-Fi device.
  std::unique_ptr<nm::Client> client;
  // The managed devices' interfaces, such as "wlan0 and wlan1"; else why none is handed to it, such
  // as "NetworkManager is not running".
  std::string reason;
};

NmChoice ChooseNetworkManager(const NmConnector& connect);

}  // namespace showcast::ipsetup
