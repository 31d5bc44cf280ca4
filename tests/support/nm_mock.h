// A mock NetworkManager for tests, on a private D-Bus system bus of its own: the constructor
// starts a `dbus-daemon` (its config and socket in a temporary folder) and, on it,
// tests/support/nm_mock.py (dbusmock's networkmanager template with the calls our client makes:
// AddAndActivateConnection2 honouring persist "volatile", ActivateConnection,
// DeactivateConnection, Device.Disconnect, GetAppliedConnection/Reapply, GetSecrets,
// GetPermissions) under /usr/bin/python3. The machine's own bus is never touched.
//
//   testing::NmMock mock;
//   ASSERT_TRUE(mock.ok()) << mock.error();
//   mock.UseForThisProcess();  // DBUS_SYSTEM_BUS_ADDRESS for nm::Connect and for children
//   std::string wlan0 = mock.AddWifiDevice("wlan0", "02:00:00:00:00:01");
//   mock.AddAccessPoint(wlan0, {.ssid = "KRV20", .bssid = "02:00:00:00:00:02"});
//   mock.SetDhcpLease("KRV20", {"127.0.0.5", 8, "127.0.0.1", "127.0.0.1"});
//
// A network a device joins gets the lease set for its SSID when its ipv4 method is "auto" (use
// 127.0.0.0/8 addresses: whatever a program pings then stays on loopback). A knob that the
// mock refuses fails the test that turned it (ADD_FAILURE). The destructor stops both programs
// by their pids, puts DBUS_SYSTEM_BUS_ADDRESS back and removes the folder; should the test's
// process die first, both programs end with the thread that made the mock.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GVariant GVariant;

namespace showcast::testing {

enum class MockSecurity { kOpen, kWep, kWpa2 };

struct MockAccessPoint {
  std::string ssid;   // raw bytes
  std::string bssid;  // "02:00:00:00:00:02"
  std::uint8_t strengthPercent = 70;
  std::uint32_t frequencyMhz = 2437;
  MockSecurity security = MockSecurity::kOpen;
  bool adhoc = false;
};

// A connection the user saved. `secret` is the WEP key as NetworkManager keeps it (10 or 26 hex
// digits, or 5 or 13 characters; key index 0, key type 1) or the WPA passphrase.
struct MockSavedConnection {
  std::string uuid;
  std::string id;
  std::string ssid;
  MockSecurity security = MockSecurity::kOpen;
  std::string secret;
  bool adhoc = false;
};

// What the DHCP server of a network gives whoever joins it.
struct MockLease {
  std::string address;
  std::uint32_t prefix = 8;
  std::string gateway;
  std::string server;
};

// A connection as the mock holds it, secrets included.
struct MockConnection {
  std::string path;
  std::string uuid;
  std::string id;
  std::string ssid;
  std::string mode;  // "infrastructure" or "adhoc"
  std::uint32_t channel = 0;
  std::string band;
  bool autoconnect = true;
  bool isVolatile = false;
  std::string keyMgmt;  // "" for an open network
  std::string wepKey;   // the key of wep-tx-keyidx
  std::uint32_t wepKeyIndex = 0;
  std::uint32_t wepKeyType = 0;
  std::string ipv4Method;
};

// A device as the mock holds it: what it runs and the ipv4 of its applied connection.
struct MockDeviceState {
  std::string interface;
  std::uint32_t state = 0;  // NetworkManager's device state: 100 activated, 30 disconnected
  std::string activeUuid;   // "" when it runs nothing
  std::string appliedMethod;
  std::vector<std::pair<std::string, std::uint32_t>> appliedAddresses;
  std::string appliedGateway;
};

class NmMock {
 public:
  NmMock();
  ~NmMock();
  NmMock(const NmMock&) = delete;
  NmMock& operator=(const NmMock&) = delete;

  bool ok() const { return error_.empty(); }
  // Why the bus or the mock did not start, with the end of their output.
  const std::string& error() const { return error_; }
  const std::string& BusAddress() const { return address_; }
  // Sets DBUS_SYSTEM_BUS_ADDRESS to this bus for this process and the programs it starts.
  void UseForThisProcess();

  // Each returns the new object's D-Bus path, "" when the mock refused.
  std::string AddWifiDevice(const std::string& interface, const std::string& mac,
                            bool managed = true);
  std::string AddAccessPoint(const std::string& devicePath, const MockAccessPoint& ap);
  std::string AddConnection(const MockSavedConnection& connection);
  void SetDhcpLease(const std::string& ssid, const MockLease& lease);
  // Wi-Fi on or off in software and at its switch.
  void SetWireless(bool enabled, bool hardwareEnabled = true);
  // Every change (scan, joins, activations, disconnects, reapplies) is refused as polkit does,
  // and GetPermissions answers "no", until turned off again.
  void RefuseChanges(bool refuse);
  // The D-Bus method `method` ("AddAndActivateConnection2", "GetPermissions", ...) answers after
  // `seconds`; the mock answers nothing else meanwhile, as a hung daemon.
  void SetDelay(const std::string& method, double seconds);
  // Ends the mock NetworkManager and leaves the bus running, as a stopped daemon does.
  void StopNetworkManager();

  std::vector<MockConnection> Connections();
  std::optional<MockConnection> ConnectionByUuid(const std::string& uuid);
  std::optional<MockDeviceState> Device(const std::string& path);

 private:
  bool StartBus();
  bool StartMock();
  // The mock's answer (owned by the caller), or nullptr after failing the test.
  GVariant* Call(const char* method, GVariant* parameters, const char* replyType);
  std::string PathCall(const char* method, GVariant* parameters);
  std::string State();
  std::string OutputTail() const;

  std::string folder_;
  std::string address_;
  std::string error_;
  pid_t busPid_ = -1;
  pid_t mockPid_ = -1;
  GDBusConnection* connection_ = nullptr;
  std::optional<std::string> savedAddress_;
  bool addressSet_ = false;
};

}  // namespace showcast::testing
