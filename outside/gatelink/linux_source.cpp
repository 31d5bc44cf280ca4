#include "outside/gatelink/linux_source.h"

#include <algorithm>
#include <utility>

namespace showcast::gatelink {
namespace {

template <typename Matches>
std::optional<NetStatus> FirstMatch(
    const std::optional<std::vector<iplinux::AdapterInfo>>& adapters, Matches matches) {
  if (!adapters) return std::nullopt;
  const auto found = std::ranges::find_if(*adapters, matches);
  if (found == adapters->end()) return std::nullopt;
  return NetStatus{found->address, found->mask};
}

}  // namespace

LinuxSource::LinuxSource(iplinux::IpLinuxSettings settings) : settings_(std::move(settings)) {}

std::optional<std::vector<iplinux::AdapterInfo>> LinuxSource::Adapters() const {
  std::vector<iplinux::AdapterInfo> adapters;
  if (!iplinux::ListAdapters(settings_, adapters).ok()) return std::nullopt;
  return adapters;
}

bool LinuxSource::Readable() {
  return Adapters().has_value();
}

std::optional<NetStatus> LinuxSource::ByMac(const MacBytes& mac) {
  return FirstMatch(Adapters(),
                    [&](const iplinux::AdapterInfo& adapter) { return adapter.mac == mac; });
}

std::optional<NetStatus> LinuxSource::ByName(std::string_view name) {
  return FirstMatch(Adapters(),
                    [&](const iplinux::AdapterInfo& adapter) { return adapter.name == name; });
}

}  // namespace showcast::gatelink
