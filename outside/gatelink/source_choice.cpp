/*
 * Chooses the adapter source on first use and hands out that same object afterwards.
 */
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "ipsetup/linux/settings.h"
#include "outside/gatelink/linux_source.h"
#include "outside/gatelink/net_status.h"
#include "outside/gatelink/sim_source.h"

namespace showcast::gatelink {

NetStatusSource& ProcessSource() {
  // The initialiser runs once even when threads arrive together, so later environment changes do
  // not switch the source; if it throws, the next call tries again.
  static const std::unique_ptr<NetStatusSource> source = []() -> std::unique_ptr<NetStatusSource> {
    if (const char* world = iplinux::WorldOfAddresses()) return std::make_unique<SimSource>(world);
    std::string problems;
    auto settings = iplinux::SettingsFromEnvironment(problems);
    if (!problems.empty()) std::fprintf(stderr, "GateLink: %s", problems.c_str());
    return std::make_unique<LinuxSource>(std::move(settings));
  }();
  return *source;
}

}  // namespace showcast::gatelink
