#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "ipsetup/linux/settings.h"
#include "outside/gatelink/linux_source.h"
#include "outside/gatelink/net_status.h"
#include "outside/gatelink/nm_source.h"
#include "outside/gatelink/sim_source.h"
#include "platform/network_manager/nm_client.h"

namespace showcast::gatelink {

NetStatusSource& ProcessSource() {
  static const std::unique_ptr<NetStatusSource> source = []() -> std::unique_ptr<NetStatusSource> {
    if (const char* world = iplinux::WorldOfAddresses()) return std::make_unique<SimSource>(world);
    std::string problems;
    auto settings = iplinux::SettingsFromEnvironment(problems);
    if (!problems.empty()) std::fprintf(stderr, "GateLink: %s", problems.c_str());
    auto kernels = std::make_unique<LinuxSource>(std::move(settings));
    // A simulated PC's cards are the world's, never NetworkManager's, even while its addresses
    // are the kernel's.
    if (iplinux::WorldOfCards() != nullptr) return kernels;
    LinuxChoice choice = ChooseLinuxSource(
        std::move(kernels), [](nm::Outcome& outcome) { return nm::Connect(outcome); });
    std::fprintf(stderr, "%s\n", choice.line.c_str());
    return std::move(choice.source);
  }();
  return *source;
}

}  // namespace showcast::gatelink
