/*
 * Carries out the platform's adapter, configuration and device calls through the iplinux functions
 * and turns their statuses into the platform's results. Adapter calls list the adapters afresh.
 * Configuration needs OpenConfiguration and then SelectAdapter, which stores the MAC that the
 * later methods act on. Device calls instead work on the list that OpenDeviceList stored, and
 * address a device by its position there. A failed status leaves its system error in errno for the
 * caller.
 */
#include "ipsetup/linux_backend.h"

#include <cerrno>
#include <utility>

#include "ipsetup/linux/adapters.h"
#include "ipsetup/linux/configuration.h"
#include "ipsetup/linux/devices.h"
#include "ipsetup/nic_records.h"

namespace showcast::ipsetup {
namespace {

// NIC_GetErrorMessage describes the calling thread's last system error, so a failure passes its
// errno on.
bool Succeeded(const iplinux::IpStatus& status) {
  // A failure that carries no system error leaves errno as it was, so errno may then still
  // describe something earlier.
  if (!status.ok() && status.systemError != 0) errno = status.systemError;
  return status.ok();
}

std::optional<std::vector<iplinux::AdapterInfo>> ReadAdapters(
    const iplinux::IpLinuxSettings& settings) {
  std::vector<iplinux::AdapterInfo> adapters;
  if (!Succeeded(iplinux::ListAdapters(settings, adapters))) return std::nullopt;
  return adapters;
}

// The adapters are listed again on each call, so an interface that has gone since the caller
// learned its index gives nothing. The match is moved out of the local list, which is discarded
// anyway.
std::optional<iplinux::AdapterInfo> AdapterWithIndex(const iplinux::IpLinuxSettings& settings,
                                                     std::uint32_t interfaceIndex) {
  auto adapters = ReadAdapters(settings);
  if (!adapters) return std::nullopt;
  for (auto& adapter : *adapters) {
    if (static_cast<std::uint32_t>(adapter.index) == interfaceIndex) return std::move(adapter);
  }
  return std::nullopt;
}

}  // namespace

LinuxBackend::LinuxBackend(iplinux::IpLinuxSettings settings, VersionNumbers version)
    : settings_(std::move(settings)), version_(version) {}

// A failed count gives 0, the same answer as a system without interfaces; errno is the only trace
// of the difference.
std::uint32_t LinuxBackend::InterfaceCount() {
  int count = 0;
  return Succeeded(iplinux::CountInterfaces(settings_, count)) ? static_cast<std::uint32_t>(count)
                                                               : 0;
}

// A failed read and an empty list get different statuses, because the NIC_* functions report them
// with different error codes.
AdapterList LinuxBackend::Adapters() {
  auto adapters = ReadAdapters(settings_);
  if (!adapters) return {ListStatus::kUnreadable, {}};
  AdapterList list{ListStatus::kOk, {}};
  for (const auto& adapter : *adapters) {
    list.adapters.push_back({adapter.description, adapter.name, adapter.address, adapter.mask,
                             adapter.gateway, adapter.dhcpEnabled, adapter.dhcpServer, adapter.mac,
                             static_cast<std::uint32_t>(adapter.index)});
  }
  if (list.adapters.empty()) list.status = ListStatus::kNoData;
  return list;
}

std::optional<std::vector<std::uint32_t>> LinuxBackend::InterfaceIndexes() {
  auto adapters = ReadAdapters(settings_);
  if (!adapters) return std::nullopt;
  std::vector<std::uint32_t> indexes;
  for (const auto& adapter : *adapters)
    indexes.push_back(static_cast<std::uint32_t>(adapter.index));
  return indexes;
}

// The caller knows the adapter by interface index while the DHCP functions take a MAC, so the
// index is translated first. No session or selection is needed.
bool LinuxBackend::ReleaseAddress(std::uint32_t interfaceIndex) {
  const auto adapter = AdapterWithIndex(settings_, interfaceIndex);
  return adapter && Succeeded(iplinux::ReleaseDhcp(settings_, adapter->mac));
}

bool LinuxBackend::RenewAddress(std::uint32_t interfaceIndex) {
  const auto adapter = AdapterWithIndex(settings_, interfaceIndex);
  return adapter && Succeeded(iplinux::RenewDhcp(settings_, adapter->mac));
}

SessionCode LinuxBackend::OpenConfiguration() {
  // The session needs the kernel's tables; a namespace without netlink cannot be configured.
  if (!ReadAdapters(settings_)) return kConnectFailed;
  // Only SelectAdapter checks this flag; the methods after it check that an adapter is selected.
  connected_ = true;
  return kSuccess;
}

// Dropping the selection too makes the configuration methods fail until a new SelectAdapter, even
// for a caller that still counts an adapter as selected.
void LinuxBackend::CloseConfiguration() {
  connected_ = false;
  selected_.reset();
}

// The old selection is dropped before anything can fail, so a failed call leaves no adapter
// selected rather than the previous one.
SelectOutcome LinuxBackend::SelectAdapter(const MacBytes& mac) {
  selected_.reset();
  if (!connected_) return SelectOutcome::kQueryFailed;
  iplinux::Link link;
  const iplinux::IpStatus status = iplinux::FindAdapter(settings_, mac, link);
  // A MAC that fits no adapter and one that fits several both count as not found. They are
  // answered before Succeeded runs, so errno stays untouched.
  if (status.error == iplinux::IpError::kNoSuchAdapter ||
      status.error == iplinux::IpError::kAmbiguousAdapter) {
    return SelectOutcome::kNotFound;
  }
  if (!Succeeded(status)) return SelectOutcome::kQueryFailed;
  // The MAC is kept and not the link, so each later call looks the adapter up again instead of
  // relying on an index that may have gone stale.
  selected_ = mac;
  return SelectOutcome::kSelected;
}

// Goes from the MAC to the link and from its index to the adapter's details, since the index names
// one interface where a MAC may be shared. Nothing means the state is unknown, which callers must
// not read as "off".
std::optional<bool> LinuxBackend::SelectedDhcpEnabled() {
  iplinux::Link link;
  if (!selected_ || !Succeeded(iplinux::FindAdapter(settings_, *selected_, link)))
    return std::nullopt;
  const auto adapter = AdapterWithIndex(settings_, static_cast<std::uint32_t>(link.index));
  if (!adapter) return std::nullopt;
  return adapter->dhcpEnabled;
}

bool LinuxBackend::EnableDhcp() {
  // DHCP is on once the client manages the adapter; a lease that is still pending comes later, as
  // it does wherever DHCP waits for its server.
  iplinux::LeaseWait wait = iplinux::LeaseWait::kPending;
  return selected_ && Succeeded(iplinux::EnableDhcp(settings_, *selected_, wait));
}

bool LinuxBackend::EnableStatic(const std::string& address, const std::string& mask) {
  return selected_ && Succeeded(iplinux::ApplyStaticAddress(settings_, *selected_, address, mask));
}

bool LinuxBackend::SetGateway(const std::string& gateway) {
  return selected_ && Succeeded(iplinux::SetDefaultGateway(settings_, *selected_, gateway));
}

std::int32_t LinuxBackend::EnableDhcp9x(const std::string&) {
  return kDhcp9xWriteFailed;
}

std::int32_t LinuxBackend::EnableStatic9x(const std::string&, const std::string&,
                                          const std::string&, const std::string&) {
  return kStatic9xWriteFailed;
}

// The new list replaces the old one only after a successful read; a failure keeps the list that
// was there.
bool LinuxBackend::OpenDeviceList() {
  std::vector<iplinux::Link> devices;
  if (!Succeeded(iplinux::ListDevices(settings_, devices))) return false;
  devices_ = std::move(devices);
  return true;
}

bool LinuxBackend::CloseDeviceList() {
  if (!devices_) return false;
  devices_.reset();
  return true;
}

// The order of the stored list is kept, because a position in this result is the index that
// DeviceAt expects later. The interface name serves as both texts.
std::vector<DeviceInfo> LinuxBackend::Devices() {
  std::vector<DeviceInfo> infos;
  if (devices_) {
    for (const auto& device : *devices_) infos.push_back({device.name, device.name});
  }
  return infos;
}

// The pointer leads into the stored list and is valid only until that list is closed or replaced.
// With three devices, positions 0 to 2 are accepted and 3 gives null.
const iplinux::Link* LinuxBackend::DeviceAt(std::uint32_t index) const {
  if (!devices_ || index >= devices_->size()) return nullptr;
  return &(*devices_)[index];
}

// A listed device gives a default state and a bad position gives nothing, so callers can tell the
// two apart.
std::optional<DeviceState> LinuxBackend::ReadDeviceState(std::uint32_t index) {
  if (DeviceAt(index) == nullptr) return std::nullopt;
  return DeviceState{};
}

// `index` is a position in the stored list, while the kernel call needs the interface's own index:
// position 0 may well be interface 2.
bool LinuxBackend::SetDeviceEnabled(std::uint32_t index, bool enable) {
  const iplinux::Link* device = DeviceAt(index);
  iplinux::LinkChange change = iplinux::LinkChange::kChanged;
  return device != nullptr &&
         Succeeded(iplinux::SetDeviceUp(settings_, device->index, enable, change));
}

bool LinuxBackend::RestartDevice(std::uint32_t index) {
  const iplinux::Link* device = DeviceAt(index);
  return device != nullptr && Succeeded(iplinux::RestartDevice(settings_, device->index));
}

}  // namespace showcast::ipsetup
