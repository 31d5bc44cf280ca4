// Linux with NetworkManager as the source of adapter settings: the Wi-Fi devices NetworkManager
// manages report what they run now, by interface name (the service name) or MAC, and every other
// adapter comes from the source given for them (the kernel's interfaces).
#pragma once

#include <memory>
#include <string>

#include "ipsetup/managed_wifi.h"
#include "outside/gatelink/net_status.h"
#include "platform/network_manager/nm_client.h"

namespace showcast::gatelink {

class NmSource final : public NetStatusSource {
 public:
  NmSource(std::unique_ptr<nm::Client> client, std::unique_ptr<NetStatusSource> others);

  // Either side's adapters can be read.
  bool Readable() override;
  std::optional<NetStatus> ByMac(const MacBytes& mac) override;
  // Interface names are compared exactly, as the kernel and NetworkManager compare them.
  std::optional<NetStatus> ByName(std::string_view name) override;

 private:
  template <typename Matches>
  std::optional<NetStatus> FromManaged(Matches matches);

  const std::unique_ptr<nm::Client> client_;
  const std::unique_ptr<NetStatusSource> others_;
};

struct LinuxChoice {
  std::unique_ptr<NetStatusSource> source;
  // Which source serves which adapters and why, such as "GateLink: rtnetlink (NetworkManager is
  // not running)".
  std::string line;
};

// The source over NetworkManager and `kernels` when NetworkManager runs and manages a Wi-Fi
// device, else `kernels` alone.
LinuxChoice ChooseLinuxSource(std::unique_ptr<NetStatusSource> kernels,
                              const ipsetup::NmConnector& connect);

}  // namespace showcast::gatelink
