// The Linux system as the platform under the NIC_* functions, as far as the interface list goes:
// it reports the NT family (Windows XP) and the interfaces' IPv4 address, mask and MAC; it
// offers no configuration, registry or device control.
#pragma once

#include "ipsetup/ip_backend.h"

namespace showcast::ipsetup {

class LinuxPlaceholderBackend final : public IpBackend {
 public:
  VersionNumbers Version() override { return {5, 1}; }
  std::uint32_t InterfaceCount() override;
  AdapterList Adapters() override;
  std::optional<std::vector<std::uint32_t>> InterfaceIndexes() override;
  bool ReleaseAddress(std::uint32_t) override { return false; }
  bool RenewAddress(std::uint32_t) override { return false; }

  SessionCode OpenConfiguration() override;
  void CloseConfiguration() override {}
  SelectOutcome SelectAdapter(const MacBytes&) override { return SelectOutcome::kQueryFailed; }
  std::optional<bool> SelectedDhcpEnabled() override { return std::nullopt; }
  bool EnableDhcp() override { return false; }
  bool EnableStatic(const std::string&, const std::string&) override { return false; }
  bool SetGateway(const std::string&) override { return false; }

  std::int32_t EnableDhcp9x(const std::string& adapterKey) override;
  std::int32_t EnableStatic9x(const std::string& adapterKey, const std::string& address,
                              const std::string& mask, const std::string& gateway) override;
  std::optional<bool> DhcpStatus9x(const std::string&) override { return std::nullopt; }

  bool OpenDeviceList() override { return false; }
  bool CloseDeviceList() override { return false; }
  std::vector<DeviceInfo> Devices() override { return {}; }
  std::optional<DeviceState> ReadDeviceState(std::uint32_t) override { return std::nullopt; }
  bool SetDeviceEnabled(std::uint32_t, bool) override { return false; }
  bool RestartDevice(std::uint32_t) override { return false; }
};

}  // namespace showcast::ipsetup
