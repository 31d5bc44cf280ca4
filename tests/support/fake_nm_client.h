// An in-memory NetworkManager for unit tests of what sits on the client: devices, access points
// and connections a test sets up, joins and address changes that act on them as NetworkManager
// would (a volatile connection goes when its device leaves it), and a refusal a test can make
// every change meet. The D-Bus client itself is tested against a mock NetworkManager instead.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/network_manager/nm_client.h"

namespace showcast::testing {

struct FakeNetworkManager {
  bool wirelessEnabled = true;
  // What ChangePermission answers.
  nm::Outcome permission;
  std::vector<nm::WifiDevice> devices;
  std::map<std::string, std::vector<nm::AccessPoint>> accessPoints;  // by device path
  std::vector<nm::WifiConnection> connections;
  std::map<std::string, std::vector<std::uint8_t>> wepKeys;  // by connection UUID
  std::map<std::string, nm::Ipv4State> ipv4;                 // by device path
  // Met by every change (scan, join, activate, disconnect, address changes) while set.
  nm::Outcome refuseChanges;
  // What the fake was asked, one line per change, for tests to read back.
  std::vector<std::string> calls;
  std::vector<nm::JoinSettings> joins;
  int nextUuid = 1;
};

class FakeNmClient final : public nm::Client {
 public:
  explicit FakeNmClient(FakeNetworkManager& world) : world_(world) {}

  std::string Version() override { return "1.42.4"; }
  bool WirelessEnabled() override { return world_.wirelessEnabled; }
  nm::Outcome ChangePermission() override { return world_.permission; }
  std::vector<nm::WifiDevice> WifiDevices() override { return world_.devices; }

  nm::Outcome RequestScan(const std::string& devicePath) override {
    return Change("scan " + devicePath, devicePath);
  }

  std::vector<nm::AccessPoint> AccessPoints(const std::string& devicePath) override {
    auto it = world_.accessPoints.find(devicePath);
    return it == world_.accessPoints.end() ? std::vector<nm::AccessPoint>{} : it->second;
  }

  std::vector<nm::WifiConnection> WifiConnections() override { return world_.connections; }

  nm::Outcome JoinVolatile(const std::string& devicePath, const nm::JoinSettings& settings,
                           std::string& uuid) override {
    nm::Outcome outcome = Change("join " + devicePath + " " + settings.ssid, devicePath);
    if (!outcome.ok()) return outcome;
    uuid = "volatile-" + std::to_string(world_.nextUuid++);
    nm::WifiConnection connection;
    connection.uuid = uuid;
    connection.id = settings.ssid;
    connection.ssid = settings.ssid;
    connection.adhoc = settings.adhoc;
    connection.security = settings.wepKey.empty() ? nm::Security::kOpen : nm::Security::kWep;
    connection.isVolatile = true;
    world_.connections.push_back(connection);
    world_.joins.push_back(settings);
    Run(devicePath, uuid);
    return outcome;
  }

  nm::Outcome Activate(const std::string& devicePath, const std::string& uuid) override {
    nm::Outcome outcome = Change("activate " + devicePath + " " + uuid, devicePath);
    if (!outcome.ok()) return outcome;
    if (FindConnection(uuid) == nullptr) return {nm::Refusal::kNoSuchConnection, uuid};
    Run(devicePath, uuid);
    return outcome;
  }

  nm::Outcome Disconnect(const std::string& devicePath) override {
    nm::Outcome outcome = Change("disconnect " + devicePath, devicePath);
    if (outcome.ok()) Run(devicePath, "");
    return outcome;
  }

  nm::Outcome WepKey(const std::string& uuid, std::vector<std::uint8_t>& key,
                     std::uint32_t& keyIndex) override {
    world_.calls.push_back("secrets " + uuid);
    if (FindConnection(uuid) == nullptr) return {nm::Refusal::kNoSuchConnection, uuid};
    auto it = world_.wepKeys.find(uuid);
    key = it == world_.wepKeys.end() ? std::vector<std::uint8_t>{} : it->second;
    keyIndex = 0;
    return {};
  }

  std::optional<nm::Ipv4State> DeviceIpv4(const std::string& devicePath) override {
    auto it = world_.ipv4.find(devicePath);
    if (it == world_.ipv4.end()) return std::nullopt;
    return it->second;
  }

  nm::Outcome ApplyDhcp(const std::string& devicePath) override {
    nm::Outcome outcome = Change("dhcp " + devicePath, devicePath);
    if (outcome.ok()) world_.ipv4[devicePath].dhcp = true;
    return outcome;
  }

  nm::Outcome ApplyStaticAddress(const std::string& devicePath, const std::string& address,
                                 const std::string& mask) override {
    nm::Outcome outcome = Change("static " + devicePath + " " + address + " " + mask, devicePath);
    if (outcome.ok()) {
      nm::Ipv4State& state = world_.ipv4[devicePath];
      state.address = address;
      state.mask = mask;
      state.dhcp = false;
      state.dhcpServer.clear();
    }
    return outcome;
  }

  nm::Outcome ApplyGateway(const std::string& devicePath, const std::string& gateway) override {
    nm::Outcome outcome = Change("gateway " + devicePath + " " + gateway, devicePath);
    if (outcome.ok()) world_.ipv4[devicePath].gateway = gateway;
    return outcome;
  }

  nm::Outcome ReleaseAddress(const std::string& devicePath) override {
    nm::Outcome outcome = Change("release " + devicePath, devicePath);
    if (outcome.ok()) {
      world_.ipv4[devicePath].address.clear();
      world_.ipv4[devicePath].mask.clear();
    }
    return outcome;
  }

  nm::Outcome RenewAddress(const std::string& devicePath) override {
    return Change("renew " + devicePath, devicePath);
  }

 private:
  nm::WifiDevice* FindDevice(const std::string& path) {
    for (auto& device : world_.devices) {
      if (device.path == path) return &device;
    }
    return nullptr;
  }

  const nm::WifiConnection* FindConnection(const std::string& uuid) const {
    for (const auto& connection : world_.connections) {
      if (connection.uuid == uuid) return &connection;
    }
    return nullptr;
  }

  // Records the change and says whether it may go ahead.
  nm::Outcome Change(const std::string& call, const std::string& devicePath) {
    world_.calls.push_back(call);
    if (!world_.refuseChanges.ok()) return world_.refuseChanges;
    nm::WifiDevice* device = FindDevice(devicePath);
    if (device == nullptr) return {nm::Refusal::kNoSuchDevice, devicePath};
    if (!device->managed) return {nm::Refusal::kUnmanaged, device->interface};
    return {};
  }

  // The device runs `uuid` (none for ""); the volatile connection it left is gone.
  void Run(const std::string& devicePath, const std::string& uuid) {
    nm::WifiDevice& device = *FindDevice(devicePath);
    const std::string left = device.activeConnectionUuid;
    device.activeConnectionUuid = uuid;
    device.activated = !uuid.empty();
    if (left.empty() || left == uuid) return;
    std::erase_if(world_.connections, [&](const nm::WifiConnection& connection) {
      return connection.uuid == left && connection.isVolatile;
    });
  }

  FakeNetworkManager& world_;
};

// A Wi-Fi device as tests set one up: connected, and running the connection "uuid-<interface>".
inline nm::WifiDevice ConnectedWifiDevice(const std::string& path, const std::string& interface,
                                          const nm::MacBytes& mac, bool managed) {
  nm::WifiDevice device;
  device.path = path;
  device.interface = interface;
  device.mac = mac;
  device.managed = managed;
  device.activated = true;
  device.activeConnectionUuid = "uuid-" + interface;
  return device;
}

// Joins `ssid` on the device as the card library does, so that the device runs the join's volatile
// connection, and forgets the calls that took; the connection's UUID.
inline std::string JoinVolatileForTest(FakeNetworkManager& world, const std::string& devicePath,
                                       const std::string& ssid) {
  FakeNmClient client(world);
  nm::JoinSettings join;
  join.ssid = ssid;
  std::string uuid;
  client.JoinVolatile(devicePath, join, uuid);
  world.calls.clear();
  return uuid;
}

}  // namespace showcast::testing
