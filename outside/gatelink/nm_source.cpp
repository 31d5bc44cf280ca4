#include "outside/gatelink/nm_source.h"

#include <algorithm>
#include <utility>

#include "ipsetup/managed_wifi.h"

namespace showcast::gatelink {

NmSource::NmSource(std::unique_ptr<nm::Client> client, std::unique_ptr<NetStatusSource> others)
    : client_(std::move(client)), others_(std::move(others)) {}

template <typename Matches>
std::optional<NetStatus> NmSource::FromManaged(Matches matches) {
  const auto devices = ipsetup::ManagedWifiDevices(*client_);
  const auto found = std::ranges::find_if(devices, matches);
  if (found == devices.end()) return std::nullopt;
  // A managed device that runs nothing has no address, whatever the kernel still shows.
  const nm::Ipv4State ipv4 = client_->DeviceIpv4(found->path).value_or(nm::Ipv4State{});
  return NetStatus{ipv4.address, ipv4.mask};
}

bool NmSource::Readable() {
  return others_->Readable() || !ipsetup::ManagedWifiDevices(*client_).empty();
}

std::optional<NetStatus> NmSource::ByMac(const MacBytes& mac) {
  if (auto status = FromManaged([&](const nm::WifiDevice& device) { return device.mac == mac; }))
    return status;
  return others_->ByMac(mac);
}

std::optional<NetStatus> NmSource::ByName(std::string_view name) {
  if (auto status =
          FromManaged([&](const nm::WifiDevice& device) { return device.interface == name; }))
    return status;
  return others_->ByName(name);
}

LinuxChoice ChooseLinuxSource(std::unique_ptr<NetStatusSource> kernels,
                              const ipsetup::NmConnector& connect) {
  ipsetup::NmChoice choice = ipsetup::ChooseNetworkManager(connect);
  if (!choice.client) return {std::move(kernels), "GateLink: rtnetlink (" + choice.reason + ")"};
  return {std::make_unique<NmSource>(std::move(choice.client), std::move(kernels)),
          "GateLink: NetworkManager for " + choice.reason + ", rtnetlink for the other adapters"};
}

}  // namespace showcast::gatelink
