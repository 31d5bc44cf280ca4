// The simulated PC of a world file as the platform under the NIC_* functions: adapters, IP
// settings and device states come from the world, 9x TCP/IP settings from its registry store,
// and every change is saved to the world before the call returns.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ipsetup/ip_backend.h"
#include "platform/registry_store.h"
#include "sim/world_file.h"

namespace showcast::ipsetup {

class SimBackend final : public IpBackend {
 public:
  explicit SimBackend(std::string worldPath);

  VersionNumbers Version() override;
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

  std::int32_t EnableDhcp9x(const std::string& adapterKey) override;
  std::int32_t EnableStatic9x(const std::string& adapterKey, const std::string& address,
                              const std::string& mask, const std::string& gateway) override;
  std::optional<bool> DhcpStatus9x(const std::string& adapterKey) override;

  bool OpenDeviceList() override;
  bool CloseDeviceList() override;
  std::vector<DeviceInfo> Devices() override;
  std::optional<DeviceState> ReadDeviceState(std::uint32_t index) override;
  bool SetDeviceEnabled(std::uint32_t index, bool enable) override;
  bool RestartDevice(std::uint32_t index) override;

 private:
  struct Device {
    DeviceInfo info;
    MacBytes mac{};
  };

  std::optional<sim::World> Load() const;
  // Applies `change` to the adapter with `mac` and saves the world when it returns true; false
  // when the adapter is gone, `change` refused or the world could not be saved.
  bool ChangeAdapter(const MacBytes& mac, const std::function<bool(sim::NetworkAdapter&)>& change);
  std::unique_ptr<platform::RegistryStore> OpenRegistry(const sim::World& world) const;
  const Device* DeviceAt(std::uint32_t index) const;

  sim::WorldFile file_;
  bool connected_ = false;
  std::optional<MacBytes> selected_;
  std::optional<std::vector<Device>> devices_;
};

}  // namespace showcast::ipsetup
