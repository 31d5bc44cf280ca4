// NetworkManager as the card library, IpSetup, GateLink and the program reach it: one synchronous
// client of its D-Bus API on the system bus (DBUS_SYSTEM_BUS_ADDRESS names another bus, as tests
// give their own). Every call returns within its bound, and a refusal comes back as a value that
// names its cause. Nothing here saves a connection: joins are volatile, address changes are
// reapplied to what the device runs now, and the user's saved connections are only activated.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace showcast::nm {

using MacBytes = std::array<std::uint8_t, 6>;

// Why NetworkManager did not do what was asked.
enum class Refusal {
  kNone,
  kNotRunning,        // no NetworkManager answers on the bus
  kNotAuthorised,     // polkit did not allow this user the change
  kUnmanaged,         // NetworkManager does not manage the device
  kRadioOff,          // Wi-Fi is switched off, by software or by its switch
  kNoSuchDevice,      // the device went away
  kNoSuchConnection,  // no connection has that UUID
  kTimedOut,          // no answer within the call's bound
  kFailed,            // any other error; `detail` holds NetworkManager's text
};

struct Outcome {
  Refusal refusal = Refusal::kNone;
  std::string detail;  // NetworkManager's own words, when it gave any

  bool ok() const { return refusal == Refusal::kNone; }
};

// One sentence for a user that names the cause, such as "NetworkManager does not allow this user
// to change network connections"; "" for success.
std::string DescribeRefusal(const Outcome& outcome);

// What a network asks of a PC that joins it: anything but open or WEP counts as WPA (WPA, WPA2,
// WPA3, 802.1X), which the gateway cannot be handed.
enum class Security { kOpen, kWep, kWpa };

struct WifiDevice {
  std::string path;       // the device's D-Bus object path: its identity for the calls below
  std::string interface;  // such as "wlan0"
  MacBytes mac{};
  bool managed = false;
  bool activated = false;  // the device is connected (NetworkManager's state 100)
  // The UUID of the connection the device runs now, "" for none.
  std::string activeConnectionUuid;
  std::uint32_t bitrateKbps = 0;
  // The access point the device is associated with, when it is.
  std::optional<MacBytes> activeBssid;
};

struct AccessPoint {
  std::string ssid;  // the raw bytes, at most 32
  MacBytes bssid{};
  std::uint8_t strengthPercent = 0;
  std::uint32_t frequencyMhz = 0;
  bool privacy = false;
  Security security = Security::kOpen;
  bool infrastructure = true;  // false for an ad hoc network
  std::uint32_t maxBitrateKbps = 0;
};

// A Wi-Fi connection NetworkManager knows, saved or volatile.
struct WifiConnection {
  std::string uuid;
  std::string id;    // the name the user sees
  std::string ssid;  // the raw bytes
  bool adhoc = false;
  Security security = Security::kOpen;
  bool isVolatile = false;  // kept in memory only and gone once deactivated
};

// What a join asks for.
struct JoinSettings {
  std::string ssid;  // the raw bytes, 1 to 32
  bool adhoc = false;
  std::uint32_t channel = 0;         // for ad hoc; 0 lets NetworkManager choose
  std::vector<std::uint8_t> wepKey;  // 5 or 13 bytes; empty for an open network
  std::uint32_t wepKeyIndex = 0;     // 0 to 3
};

// A device's IPv4 settings as it runs them; dotted texts, "" for none.
struct Ipv4State {
  std::string address;
  std::string mask;
  std::string gateway;
  bool dhcp = false;  // ipv4.method "auto"
  std::string dhcpServer;
};

class Client {
 public:
  virtual ~Client() = default;

  // The version NetworkManager reports, such as "1.42.4".
  virtual std::string Version() = 0;
  // Whether Wi-Fi is on, in software and at its switch.
  virtual bool WirelessEnabled() = 0;
  // Whether polkit lets this user change network connections as the join does (activate a
  // connection, add a volatile one of its own, reapply a device's addresses), as NetworkManager's
  // GetPermissions answers for network-control and settings.modify.own ("yes" or "auth"):
  // kNotAuthorised naming the permission refused, kNotRunning or kTimedOut when it cannot tell.
  virtual Outcome ChangePermission() = 0;
  // Every Wi-Fi device NetworkManager knows, managed or not, in its order.
  virtual std::vector<WifiDevice> WifiDevices() = 0;
  // Asks the device to scan; the access points change as results come.
  virtual Outcome RequestScan(const std::string& devicePath) = 0;
  // The access points the device hears now.
  virtual std::vector<AccessPoint> AccessPoints(const std::string& devicePath) = 0;
  // Every Wi-Fi connection NetworkManager knows.
  virtual std::vector<WifiConnection> WifiConnections() = 0;
  // Makes a volatile connection for `settings` and starts activating it on the device, without
  // waiting for the link; its UUID goes to `uuid`.
  virtual Outcome JoinVolatile(const std::string& devicePath, const JoinSettings& settings,
                               std::string& uuid) = 0;
  // Starts activating the known connection `uuid` on the device.
  virtual Outcome Activate(const std::string& devicePath, const std::string& uuid) = 0;
  // Disconnects the device from whatever it runs.
  virtual Outcome Disconnect(const std::string& devicePath) = 0;
  // The WEP key of connection `uuid`, through NetworkManager's secrets call: `key` is empty when
  // the connection holds none.
  virtual Outcome WepKey(const std::string& uuid, std::vector<std::uint8_t>& key,
                         std::uint32_t& keyIndex) = 0;
  // The IPv4 settings the device runs now; nothing when it runs no connection.
  virtual std::optional<Ipv4State> DeviceIpv4(const std::string& devicePath) = 0;
  // These change what the device runs now (its applied connection, reapplied) and never a saved
  // connection: DHCP on; a fixed address and mask; a default gateway; no address; DHCP again.
  virtual Outcome ApplyDhcp(const std::string& devicePath) = 0;
  virtual Outcome ApplyStaticAddress(const std::string& devicePath, const std::string& address,
                                     const std::string& mask) = 0;
  virtual Outcome ApplyGateway(const std::string& devicePath, const std::string& gateway) = 0;
  virtual Outcome ReleaseAddress(const std::string& devicePath) = 0;
  virtual Outcome RenewAddress(const std::string& devicePath) = 0;
};

// The client of the NetworkManager on the system bus, each call bounded by `callTimeoutMs`;
// nothing, with why in `outcome` (kNotRunning when none answers), otherwise.
std::unique_ptr<Client> Connect(Outcome& outcome, int callTimeoutMs = 5000);

}  // namespace showcast::nm
