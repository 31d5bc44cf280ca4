// Linux as the source of adapter settings: the kernel's interfaces over rtnetlink, read afresh on
// every call; an interface's name stands for the service name.
#pragma once

#include <vector>

#include "ipsetup/linux/adapters.h"
#include "ipsetup/linux/settings.h"
#include "outside/gatelink/net_status.h"

namespace showcast::gatelink {

class LinuxSource final : public NetStatusSource {
 public:
  explicit LinuxSource(iplinux::IpLinuxSettings settings);

  bool Readable() override;
  std::optional<NetStatus> ByMac(const MacBytes& mac) override;
  // Interface names are compared exactly, as the kernel compares them.
  std::optional<NetStatus> ByName(std::string_view name) override;

 private:
  std::optional<std::vector<iplinux::AdapterInfo>> Adapters() const;

  iplinux::IpLinuxSettings settings_;
};

}  // namespace showcast::gatelink
