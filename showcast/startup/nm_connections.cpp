#include "showcast/startup/nm_connections.h"

#include <algorithm>

namespace showcast::app {
namespace {

bool IsZero(const nm::MacBytes& mac) {
  return std::all_of(mac.begin(), mac.end(), [](std::uint8_t byte) { return byte == 0; });
}

// The device that is the card's: one with both its MAC and its interface, else the first with its
// MAC, else the first with its interface; null when none fits. A MAC of zero fits nothing.
const nm::WifiDevice* FindDevice(const std::vector<nm::WifiDevice>& devices,
                                 const join::WirelessDevice& wanted) {
  const nm::WifiDevice* byMac = nullptr;
  const nm::WifiDevice* byInterface = nullptr;
  for (const auto& device : devices) {
    const bool mac = !IsZero(wanted.mac) && device.mac == wanted.mac;
    const bool interface = !wanted.interface.empty() && device.interface == wanted.interface;
    if (mac && interface) return &device;
    if (mac && byMac == nullptr) byMac = &device;
    if (interface && byInterface == nullptr) byInterface = &device;
  }
  return byMac != nullptr ? byMac : byInterface;
}

const nm::WifiConnection* FindConnection(const std::vector<nm::WifiConnection>& connections,
                                         const std::string& uuid) {
  const auto found = std::find_if(connections.begin(), connections.end(),
                                  [&](const nm::WifiConnection& c) { return c.uuid == uuid; });
  return found != connections.end() ? &*found : nullptr;
}

join::OwnSecurity SecurityOf(nm::Security security) {
  switch (security) {
    case nm::Security::kOpen:
      return join::OwnSecurity::kOpen;
    case nm::Security::kWep:
      return join::OwnSecurity::kWep;
    case nm::Security::kWpa:
      return join::OwnSecurity::kWpa;
  }
  return join::OwnSecurity::kWpa;
}

}  // namespace

nm::Client* NmConnections::Client(nm::Outcome& outcome) {
  if (!client_) client_ = connect_(outcome);
  if (!client_ && outcome.ok()) outcome = {nm::Refusal::kNotRunning, {}};
  return client_.get();
}

NmConnections::Reached NmConnections::Reach(const join::WirelessDevice& device) {
  Reached reached;
  nm::Outcome outcome;
  reached.client = Client(outcome);
  if (reached.client == nullptr) {
    reached.why = nm::DescribeRefusal(outcome);
    return reached;
  }
  const std::vector<nm::WifiDevice> devices = reached.client->WifiDevices();
  if (const nm::WifiDevice* found = FindDevice(devices, device)) {
    reached.device = *found;
  } else if (const nm::Outcome asked = reached.client->ChangePermission();
             asked.refusal == nm::Refusal::kNotRunning) {
    // A NetworkManager that left the bus lists no devices: the device is not what went away. The
    // permission question is the one read that goes to NetworkManager itself.
    reached.why = nm::DescribeRefusal(asked);
  } else {
    reached.why = nm::DescribeRefusal({nm::Refusal::kNoSuchDevice, device.interface});
  }
  return reached;
}

std::optional<join::StartConnection> NmConnections::ReadStartConnection(
    const join::WirelessDevice& device) {
  const Reached reached = Reach(device);
  const std::optional<nm::WifiDevice>& found = reached.device;
  if (!found || found->activeConnectionUuid.empty()) return std::nullopt;
  join::StartConnection start;
  start.uuid = found->activeConnectionUuid;
  start.interface = found->interface;
  const std::vector<nm::WifiConnection> connections = reached.client->WifiConnections();
  if (const nm::WifiConnection* connection = FindConnection(connections, start.uuid)) {
    start.name = connection->id.empty() ? connection->ssid : connection->id;
    start.security = SecurityOf(connection->security);
  }
  return start;
}

std::string NmConnections::WhyNoChange(const join::WirelessDevice& device) {
  const Reached reached = Reach(device);
  if (!reached.device) return reached.why;
  if (!reached.device->managed) {
    return nm::DescribeRefusal({nm::Refusal::kUnmanaged, reached.device->interface});
  }
  if (!reached.client->WirelessEnabled()) return nm::DescribeRefusal({nm::Refusal::kRadioOff, {}});
  return nm::DescribeRefusal(reached.client->ChangePermission());
}

std::string NmConnections::ReadWepKey(const join::StartConnection& start,
                                      std::vector<std::uint8_t>& key) {
  nm::Outcome outcome;
  nm::Client* client = Client(outcome);
  if (client == nullptr) return nm::DescribeRefusal(outcome);
  std::uint32_t keyIndex = 0;
  return nm::DescribeRefusal(client->WepKey(start.uuid, key, keyIndex));
}

std::string NmConnections::PutBack(const std::optional<join::StartConnection>& start,
                                   const join::WirelessDevice& device) {
  const Reached reached = Reach(device);
  if (!reached.device) return reached.why;
  nm::Client* client = reached.client;
  const nm::WifiDevice& found = *reached.device;
  if (start && found.activeConnectionUuid == start->uuid) return {};
  nm::Outcome outcome;
  if (start) {
    outcome = client->Activate(found.path, start->uuid);
    if (outcome.ok()) return {};
  }
  // With no start connection to go back to, or none that came back, the device still leaves the
  // join's volatile connection, which NetworkManager then forgets; one of the user's keeps running.
  const std::vector<nm::WifiConnection> connections = client->WifiConnections();
  const nm::WifiConnection* running = FindConnection(connections, found.activeConnectionUuid);
  if (running != nullptr && running->isVolatile) {
    const nm::Outcome left = client->Disconnect(found.path);
    if (outcome.ok()) outcome = left;
  }
  return nm::DescribeRefusal(outcome);
}

}  // namespace showcast::app
