// The Linux system as the platform under the NIC_* functions. It reports the NT family (Windows
// XP, or the NT version a simulated PC's world names while its addresses are this system's), the
// interfaces with a MAC address as adapters, and configures exactly the device a session
// selects by MAC (never a bridge or other upper device sharing that MAC): fixed addresses and
// gateways over rtnetlink, DHCP, release and renew through the DHCP client. Devices are the same
// interfaces, switched by their link state.
#pragma once

#include <optional>
#include <vector>

#include "ipsetup/ip_backend.h"
#include "ipsetup/linux/links.h"
#include "ipsetup/linux/settings.h"

namespace showcast::ipsetup {

class LinuxBackend final : public IpBackend {
 public:
  explicit LinuxBackend(iplinux::IpLinuxSettings settings, VersionNumbers version = {5, 1});

  VersionNumbers Version() override { return version_; }
  std::uint32_t InterfaceCount() override;
  AdapterList Adapters() override;
  std::optional<std::vector<std::uint32_t>> InterfaceIndexes() override;
  bool ReleaseAddress(std::uint32_t interfaceIndex) override;
  bool RenewAddress(std::uint32_t interfaceIndex) override;

  SessionCode OpenConfiguration() override;
  void CloseConfiguration() override;
  SelectOutcome SelectAdapter(const MacBytes& mac) override;
  std::optional<bool> SelectedDhcpEnabled() override;
  bool EnableDhcp() override;
  bool EnableStatic(const std::string& address, const std::string& mask) override;
  bool SetGateway(const std::string& gateway) override;

  // Linux keeps no Windows 9x TCP/IP settings, so these calls fail as on any NT system.
  std::int32_t EnableDhcp9x(const std::string& adapterKey) override;
  std::int32_t EnableStatic9x(const std::string& adapterKey, const std::string& address,
                              const std::string& mask, const std::string& gateway) override;
  std::optional<bool> DhcpStatus9x(const std::string&) override { return std::nullopt; }

  bool OpenDeviceList() override;
  bool CloseDeviceList() override;
  std::vector<DeviceInfo> Devices() override;
  // The NT family reports no device state, so the state is never known here.
  std::optional<DeviceState> ReadDeviceState(std::uint32_t index) override;
  bool SetDeviceEnabled(std::uint32_t index, bool enable) override;
  bool RestartDevice(std::uint32_t index) override;

 private:
  const iplinux::Link* DeviceAt(std::uint32_t index) const;

  const iplinux::IpLinuxSettings settings_;
  const VersionNumbers version_;
  bool connected_ = false;
  std::optional<iplinux::MacAddress> selected_;
  std::optional<std::vector<iplinux::Link>> devices_;
};

}  // namespace showcast::ipsetup
