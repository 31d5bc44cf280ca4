#include "ipsetup/managed_wifi.h"

#include <algorithm>

namespace showcast::ipsetup {

std::vector<nm::WifiDevice> ManagedWifiDevices(nm::Client& client) {
  std::vector<nm::WifiDevice> devices = client.WifiDevices();
  std::erase_if(devices, [](const nm::WifiDevice& device) { return !device.managed; });
  return devices;
}

NmChoice ChooseNetworkManager(const NmConnector& connect) {
  nm::Outcome outcome;
  auto client = connect(outcome);
  if (!client) {
    if (outcome.ok()) outcome.refusal = nm::Refusal::kNotRunning;
    return {nullptr, nm::DescribeRefusal(outcome)};
  }
  const auto devices = ManagedWifiDevices(*client);
  if (devices.empty()) return {nullptr, "NetworkManager manages no Wi-Fi device"};
  std::string names;
  for (std::size_t i = 0; i < devices.size(); ++i) {
    if (i > 0) names += i + 1 < devices.size() ? ", " : " and ";
    names += devices[i].interface;
  }
  return {std::move(client), std::move(names)};
}

}  // namespace showcast::ipsetup
