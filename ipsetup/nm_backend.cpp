#include "ipsetup/nm_backend.h"

#include <cerrno>
#include <utility>

#include "ipsetup/managed_wifi.h"
#include "ipsetup/nic_records.h"

namespace showcast::ipsetup {
namespace {

// The kernel's interface indexes are positive ints, so an index from 2^31 up can never be one of
// them: managed devices the kernel does not list get theirs from here.
constexpr std::uint32_t kFirstAddedIndex = 0x80000000U;

// NIC_GetErrorMessage describes the calling thread's last system error, so a refusal leaves the
// error that comes nearest to its cause.
int SystemErrorFor(nm::Refusal refusal) {
  switch (refusal) {
    case nm::Refusal::kNone:
      return 0;
    case nm::Refusal::kNotAuthorised:
      return EACCES;
    case nm::Refusal::kNotRunning:
      return ECONNREFUSED;
    case nm::Refusal::kUnmanaged:
    case nm::Refusal::kNoSuchDevice:
      return ENODEV;
    case nm::Refusal::kRadioOff:
      return ENETDOWN;
    case nm::Refusal::kNoSuchConnection:
      return ENOENT;
    case nm::Refusal::kTimedOut:
      return ETIMEDOUT;
    case nm::Refusal::kFailed:
      break;
  }
  return EIO;
}

bool Accepted(const nm::Outcome& outcome) {
  if (!outcome.ok()) errno = SystemErrorFor(outcome.refusal);
  return outcome.ok();
}

void TakeIpv4(AdapterInfo& adapter, const std::optional<nm::Ipv4State>& ipv4) {
  const nm::Ipv4State state = ipv4.value_or(nm::Ipv4State{});
  adapter.address = state.address;
  adapter.mask = state.mask;
  adapter.gateway = state.gateway;
  adapter.dhcpEnabled = state.dhcp;
  adapter.dhcpServer = state.dhcpServer;
}

}  // namespace

NmBackend::NmBackend(std::unique_ptr<nm::Client> client, std::unique_ptr<IpBackend> others)
    : client_(std::move(client)), others_(std::move(others)), nextAddedIndex_(kFirstAddedIndex) {}

NmBackend::MergedList NmBackend::Merge() {
  MergedList merged{others_->Adapters(), {}};
  const auto& kernel = merged.kernel.adapters;
  std::vector<bool> taken(kernel.size(), false);
  for (nm::WifiDevice& device : ManagedWifiDevices(*client_)) {
    merged.managed.push_back({std::move(device), std::nullopt});
  }
  // By interface name first: a MAC can be shared (a bridge over the card, a mock's devices), a
  // name cannot; the MAC then pairs a device whose name the kernel does not know.
  const auto pair = [&](ManagedAdapter& adapter, auto&& same) {
    for (std::size_t i = 0; i < kernel.size() && !adapter.kernelEntry; ++i) {
      if (!taken[i] && same(kernel[i])) {
        adapter.kernelEntry = i;
        taken[i] = true;
      }
    }
  };
  for (ManagedAdapter& adapter : merged.managed) {
    pair(adapter, [&](const AdapterInfo& info) { return info.name == adapter.device.interface; });
  }
  for (ManagedAdapter& adapter : merged.managed) {
    pair(adapter, [&](const AdapterInfo& info) { return info.mac == adapter.device.mac; });
  }
  return merged;
}

std::uint32_t NmBackend::IndexOf(const ManagedAdapter& adapter, const AdapterList& kernel) {
  if (adapter.kernelEntry) return kernel.adapters[*adapter.kernelEntry].interfaceIndex;
  const auto [entry, added] = addedIndexes_.try_emplace(adapter.device.path, nextAddedIndex_);
  if (added) ++nextAddedIndex_;
  return entry->second;
}

std::uint32_t NmBackend::InterfaceCount() {
  const MergedList merged = Merge();
  std::uint32_t count = others_->InterfaceCount();
  for (const ManagedAdapter& adapter : merged.managed) count += adapter.kernelEntry ? 0U : 1U;
  return count;
}

AdapterList NmBackend::Adapters() {
  MergedList merged = Merge();
  // The kernel's list is the list of every adapter; when it cannot be read, neither can this one.
  if (merged.kernel.status == ListStatus::kUnreadable) return merged.kernel;
  AdapterList list{ListStatus::kOk, merged.kernel.adapters};
  for (const ManagedAdapter& adapter : merged.managed) {
    const auto ipv4 = client_->DeviceIpv4(adapter.device.path);
    if (adapter.kernelEntry) {
      TakeIpv4(list.adapters[*adapter.kernelEntry], ipv4);
      continue;
    }
    AdapterInfo added;
    added.description = adapter.device.interface;
    added.name = adapter.device.interface;
    added.mac = adapter.device.mac;
    added.interfaceIndex = IndexOf(adapter, merged.kernel);
    TakeIpv4(added, ipv4);
    list.adapters.push_back(std::move(added));
  }
  if (list.adapters.empty()) list.status = ListStatus::kNoData;
  return list;
}

std::optional<std::vector<std::uint32_t>> NmBackend::InterfaceIndexes() {
  const MergedList merged = Merge();
  auto indexes = others_->InterfaceIndexes();
  if (!indexes) return std::nullopt;
  for (const ManagedAdapter& adapter : merged.managed) {
    if (!adapter.kernelEntry) indexes->push_back(IndexOf(adapter, merged.kernel));
  }
  return indexes;
}

std::optional<nm::WifiDevice> NmBackend::ManagedWithIndex(std::uint32_t interfaceIndex) {
  const MergedList merged = Merge();
  for (const ManagedAdapter& adapter : merged.managed) {
    if (IndexOf(adapter, merged.kernel) == interfaceIndex) return adapter.device;
  }
  return std::nullopt;
}

bool NmBackend::ChangeLease(std::uint32_t interfaceIndex, bool renew) {
  const auto device = ManagedWithIndex(interfaceIndex);
  if (!device) {
    return renew ? others_->RenewAddress(interfaceIndex) : others_->ReleaseAddress(interfaceIndex);
  }
  // Without an active connection the device holds no lease to change, and dhcpcd must never run
  // on a device NetworkManager manages.
  if (device->activeConnectionUuid.empty()) {
    errno = ENOTCONN;
    return false;
  }
  return Accepted(renew ? client_->RenewAddress(device->path)
                        : client_->ReleaseAddress(device->path));
}

bool NmBackend::ReleaseAddress(std::uint32_t interfaceIndex) {
  return ChangeLease(interfaceIndex, false);
}

bool NmBackend::RenewAddress(std::uint32_t interfaceIndex) {
  return ChangeLease(interfaceIndex, true);
}

SessionCode NmBackend::OpenConfiguration() {
  // NetworkManager's devices need nothing of the kernel's tables, so a session whose other
  // backend cannot connect still configures them; that backend's adapters then fail to select.
  others_->OpenConfiguration();
  connected_ = true;
  return kSuccess;
}

void NmBackend::CloseConfiguration() {
  others_->CloseConfiguration();
  connected_ = false;
  selected_ = Selected::kNone;
}

SelectOutcome NmBackend::SelectAdapter(const MacBytes& mac) {
  selected_ = Selected::kNone;
  if (!connected_) return SelectOutcome::kQueryFailed;
  std::vector<std::string> paths;
  for (const nm::WifiDevice& device : ManagedWifiDevices(*client_)) {
    if (device.mac == mac) paths.push_back(device.path);
  }
  if (paths.empty()) {
    const SelectOutcome outcome = others_->SelectAdapter(mac);
    if (outcome == SelectOutcome::kSelected) selected_ = Selected::kOthers;
    return outcome;
  }
  // Two managed devices with one MAC cannot be told apart; configuring either could be wrong.
  if (paths.size() > 1) return SelectOutcome::kNotFound;
  selected_ = Selected::kManaged;
  selectedPath_ = paths.front();
  return SelectOutcome::kSelected;
}

std::optional<bool> NmBackend::SelectedDhcpEnabled() {
  if (selected_ == Selected::kOthers) return others_->SelectedDhcpEnabled();
  if (selected_ == Selected::kNone) return std::nullopt;
  const auto ipv4 = client_->DeviceIpv4(selectedPath_);
  if (!ipv4) return std::nullopt;
  return ipv4->dhcp;
}

bool NmBackend::EnableDhcp() {
  if (selected_ == Selected::kOthers) return others_->EnableDhcp();
  if (selected_ == Selected::kNone) return false;
  return Accepted(client_->ApplyDhcp(selectedPath_));
}

bool NmBackend::EnableStatic(const std::string& address, const std::string& mask) {
  if (selected_ == Selected::kOthers) return others_->EnableStatic(address, mask);
  if (selected_ == Selected::kNone) return false;
  return Accepted(client_->ApplyStaticAddress(selectedPath_, address, mask));
}

bool NmBackend::SetGateway(const std::string& gateway) {
  if (selected_ == Selected::kOthers) return others_->SetGateway(gateway);
  if (selected_ == Selected::kNone) return false;
  return Accepted(client_->ApplyGateway(selectedPath_, gateway));
}

LinuxChoice ChooseLinuxBackend(std::unique_ptr<IpBackend> kernels, const NmConnector& connect) {
  NmChoice choice = ChooseNetworkManager(connect);
  if (!choice.client) {
    return {std::move(kernels), "IpSetup: rtnetlink and dhcpcd (" + choice.reason + ")"};
  }
  return {std::make_unique<NmBackend>(std::move(choice.client), std::move(kernels)),
          "IpSetup: NetworkManager for " + choice.reason +
              ", rtnetlink and dhcpcd for the other devices"};
}

}  // namespace showcast::ipsetup
