#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "ipsetup/ip_backend.h"
#include "ipsetup/linux/settings.h"
#include "ipsetup/linux_backend.h"
#include "ipsetup/sim_backend.h"

namespace showcast::ipsetup {

IpBackend& ProcessBackend() {
  static const std::unique_ptr<IpBackend> backend = []() -> std::unique_ptr<IpBackend> {
    if (const char* world = iplinux::WorldOfAddresses()) return std::make_unique<SimBackend>(world);
    std::string problems;
    auto settings = iplinux::SettingsFromEnvironment(problems);
    if (!problems.empty()) std::fprintf(stderr, "IpSetup: %s", problems.c_str());
    return std::make_unique<LinuxBackend>(std::move(settings));
  }();
  return *backend;
}

}  // namespace showcast::ipsetup
