// Linux with NetworkManager as the platform under the NIC_* functions, chosen per device: the
// Wi-Fi devices NetworkManager manages are read and changed through it (what the device runs now,
// never a saved connection), every other device through the backend given for them (rtnetlink
// and dhcpcd), so neither of the two ever configures a device the other owns.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ipsetup/ip_backend.h"
#include "ipsetup/managed_wifi.h"
#include "platform/network_manager/nm_client.h"

namespace showcast::ipsetup {

class NmBackend final : public IpBackend {
 public:
  NmBackend(std::unique_ptr<nm::Client> client, std::unique_ptr<IpBackend> others);

  VersionNumbers Version() override { return others_->Version(); }
  // The kernel's interfaces and the managed devices the kernel does not list.
  std::uint32_t InterfaceCount() override;
  // The kernel's list, a managed device's entry with NetworkManager's IPv4 settings, and the
  // managed devices the kernel lacks after it.
  AdapterList Adapters() override;
  std::optional<std::vector<std::uint32_t>> InterfaceIndexes() override;
  // On a managed device: what its active connection runs; on the others: the other backend.
  bool ReleaseAddress(std::uint32_t interfaceIndex) override;
  bool RenewAddress(std::uint32_t interfaceIndex) override;

  SessionCode OpenConfiguration() override;
  void CloseConfiguration() override;
  // A managed device with this MAC is configured through NetworkManager, any other adapter
  // through the other backend.
  SelectOutcome SelectAdapter(const MacBytes& mac) override;
  std::optional<bool> SelectedDhcpEnabled() override;
  bool EnableDhcp() override;
  bool EnableStatic(const std::string& address, const std::string& mask) override;
  bool SetGateway(const std::string& gateway) override;

  std::int32_t EnableDhcp9x(const std::string& adapterKey) override {
    return others_->EnableDhcp9x(adapterKey);
  }
  std::int32_t EnableStatic9x(const std::string& adapterKey, const std::string& address,
                              const std::string& mask, const std::string& gateway) override {
    return others_->EnableStatic9x(adapterKey, address, mask, gateway);
  }
  std::optional<bool> DhcpStatus9x(const std::string& adapterKey) override {
    return others_->DhcpStatus9x(adapterKey);
  }

  // The kernel's devices, switched by their link state as before.
  bool OpenDeviceList() override { return others_->OpenDeviceList(); }
  bool CloseDeviceList() override { return others_->CloseDeviceList(); }
  std::vector<DeviceInfo> Devices() override { return others_->Devices(); }
  std::optional<DeviceState> ReadDeviceState(std::uint32_t index) override {
    return others_->ReadDeviceState(index);
  }
  bool SetDeviceEnabled(std::uint32_t index, bool enable) override {
    return others_->SetDeviceEnabled(index, enable);
  }
  bool RestartDevice(std::uint32_t index) override { return others_->RestartDevice(index); }

 private:
  // A managed device and its entry in the kernel's list, when the kernel lists it.
  struct ManagedAdapter {
    nm::WifiDevice device;
    std::optional<std::size_t> kernelEntry;
  };
  struct MergedList {
    AdapterList kernel;
    std::vector<ManagedAdapter> managed;
  };

  MergedList Merge();
  std::uint32_t IndexOf(const ManagedAdapter& adapter, const AdapterList& kernel);
  // The managed device whose adapter has this interface index, if one has.
  std::optional<nm::WifiDevice> ManagedWithIndex(std::uint32_t interfaceIndex);
  // Releases or renews the interface's address through whoever configures it.
  bool ChangeLease(std::uint32_t interfaceIndex, bool renew);

  const std::unique_ptr<nm::Client> client_;
  const std::unique_ptr<IpBackend> others_;
  bool connected_ = false;
  // Who configures the adapter a session selected; a managed device by its D-Bus path.
  enum class Selected { kNone, kManaged, kOthers };
  Selected selected_ = Selected::kNone;
  std::string selectedPath_;
  // The indexes given to managed devices the kernel does not list, kept for as long as the
  // library is loaded, so that one device keeps its index while others come and go.
  std::map<std::string, std::uint32_t> addedIndexes_;
  std::uint32_t nextAddedIndex_;
};

struct LinuxChoice {
  std::unique_ptr<IpBackend> backend;
  // Which backend serves which devices and why, such as "IpSetup: rtnetlink and dhcpcd
  // (NetworkManager is not running)".
  std::string line;
};

// The per-device backend over NetworkManager and `kernels` when NetworkManager runs and manages a
// Wi-Fi device, else `kernels` alone.
LinuxChoice ChooseLinuxBackend(std::unique_ptr<IpBackend> kernels, const NmConnector& connect);

}  // namespace showcast::ipsetup
