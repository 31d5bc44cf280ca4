// The platform under the NIC_* functions: one interface, implemented by the simulated PC and by
// Linux, chosen once per process.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace showcast::ipsetup {

using MacBytes = std::array<std::uint8_t, 6>;

struct VersionNumbers {
  std::int32_t major = 0;
  std::int32_t minor = 0;
};

// One adapter as the platform's adapter list reports it; texts are dotted IPv4, "" for none.
struct AdapterInfo {
  std::string description;
  std::string name;  // interface identifier text
  std::string address;
  std::string mask;
  std::string gateway;
  bool dhcpEnabled = false;
  std::string dhcpServer;
  MacBytes mac{};
  std::uint32_t interfaceIndex = 0;
};

enum class ListStatus { kNone, kOk, kUnreadable, kNoData };

struct AdapterList {
  ListStatus status = ListStatus::kNone;
  std::vector<AdapterInfo> adapters;
};

// The outcome of opening a configuration session, in the library's error codes (1 when open).
using SessionCode = std::int32_t;

enum class SelectOutcome { kNone, kSelected, kQueryFailed, kNotFound };

// One network adapter of the device list.
struct DeviceInfo {
  std::string description;
  std::string adapterKey;  // driver key on the 9x family, interface identifier elsewhere
};

// A device's state: known only where the platform reports it (the 9x family).
struct DeviceState {
  bool known = false;
  bool works = false;
};

class IpBackend {
 public:
  virtual ~IpBackend() = default;

  // The system's version numbers as Windows would report them.
  virtual VersionNumbers Version() = 0;
  // How many network interfaces the system has, loopback included.
  virtual std::uint32_t InterfaceCount() = 0;
  // The adapters with their IPv4 settings, in the platform's order.
  virtual AdapterList Adapters() = 0;
  // The indexes of the system's interfaces; nothing when they cannot be read.
  virtual std::optional<std::vector<std::uint32_t>> InterfaceIndexes() = 0;
  // Releases the DHCP address of the interface; false when the release failed.
  virtual bool ReleaseAddress(std::uint32_t interfaceIndex) = 0;
  // Renews the DHCP address of the interface; false when the renewal failed.
  virtual bool RenewAddress(std::uint32_t interfaceIndex) = 0;

  // Connects a configuration session; 1, or the code of the step that failed.
  virtual SessionCode OpenConfiguration() = 0;
  // Ends the configuration session and forgets the selected adapter.
  virtual void CloseConfiguration() = 0;
  // Selects the IP-enabled adapter with this MAC for the calls below.
  virtual SelectOutcome SelectAdapter(const MacBytes& mac) = 0;
  // Whether the selected adapter uses DHCP; nothing when that cannot be read.
  virtual std::optional<bool> SelectedDhcpEnabled() = 0;
  // Switches the selected adapter to DHCP; false when the platform refused the call.
  virtual bool EnableDhcp() = 0;
  // Gives the selected adapter a fixed address and mask; false when the platform refused.
  virtual bool EnableStatic(const std::string& address, const std::string& mask) = 0;
  // Gives the selected adapter a default gateway; false when the platform refused.
  virtual bool SetGateway(const std::string& gateway) = 0;

  // Switches the 9x adapter of this driver key to DHCP in its TCP/IP settings; a NIC code.
  virtual std::int32_t EnableDhcp9x(const std::string& adapterKey) = 0;
  // Stores the fixed settings of the 9x adapter of this driver key; a NIC code.
  virtual std::int32_t EnableStatic9x(const std::string& adapterKey, const std::string& address,
                                      const std::string& mask, const std::string& gateway) = 0;
  // Whether the 9x adapter of this key takes its address from DHCP; nothing when unreadable.
  virtual std::optional<bool> DhcpStatus9x(const std::string& adapterKey) = 0;

  // Takes a snapshot of the present network adapters; false when it cannot be taken.
  virtual bool OpenDeviceList() = 0;
  // Drops the snapshot; false when it cannot be dropped.
  virtual bool CloseDeviceList() = 0;
  // The network adapters of the snapshot, in device order.
  virtual std::vector<DeviceInfo> Devices() = 0;
  // The state of the device at `index`; nothing when no such device is in the snapshot.
  virtual std::optional<DeviceState> ReadDeviceState(std::uint32_t index) = 0;
  // Enables or disables the device at `index`; false when the change could not be requested.
  virtual bool SetDeviceEnabled(std::uint32_t index, bool enable) = 0;
  // Restarts the device at `index` so that it applies its settings; false on failure.
  virtual bool RestartDevice(std::uint32_t index) = 0;
};

// The backend this process uses: the simulated PC of $SHOWCAST_WORLD when it is set, else Linux:
// NetworkManager for the Wi-Fi devices it manages when it runs, rtnetlink and dhcpcd for the rest.
IpBackend& ProcessBackend();

}  // namespace showcast::ipsetup
