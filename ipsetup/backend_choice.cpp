#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "ipsetup/ip_backend.h"
#include "ipsetup/linux/settings.h"
#include "ipsetup/linux_backend.h"
#include "ipsetup/nm_backend.h"
#include "ipsetup/sim_backend.h"
#include "platform/network_manager/nm_client.h"
#include "sim/world_file.h"

namespace showcast::ipsetup {

namespace {

// A simulated PC whose addresses are this system's (an air world) is still the Windows version
// its world names, as far as Linux can stand for it: the NT family configures addresses as Linux
// does, the 9x family keeps them in a registry Linux has not, so a 9x world stays Windows XP.
VersionNumbers LinuxVersion() {
  constexpr VersionNumbers kWindowsXp{5, 1};
  const char* path = iplinux::WorldOfCards();
  if (path == nullptr) return kWindowsXp;
  std::string error;
  const auto world = sim::WorldFile(path).LoadDescription(error);
  if (!world || world->windows.major < 5) return kWindowsXp;
  return {world->windows.major, world->windows.minor};
}

}  // namespace

IpBackend& ProcessBackend() {
  static const std::unique_ptr<IpBackend> backend = []() -> std::unique_ptr<IpBackend> {
    if (const char* world = iplinux::WorldOfAddresses()) return std::make_unique<SimBackend>(world);
    std::string problems;
    auto settings = iplinux::SettingsFromEnvironment(problems);
    if (!problems.empty()) std::fprintf(stderr, "IpSetup: %s", problems.c_str());
    auto kernels = std::make_unique<LinuxBackend>(std::move(settings), LinuxVersion());
    // A simulated PC's cards are the world's, never NetworkManager's, even while its addresses
    // are the kernel's.
    if (iplinux::WorldOfCards() != nullptr) return kernels;
    LinuxChoice choice = ChooseLinuxBackend(
        std::move(kernels), [](nm::Outcome& outcome) { return nm::Connect(outcome); });
    std::fprintf(stderr, "%s\n", choice.line.c_str());
    return std::move(choice.backend);
  }();
  return *backend;
}

}  // namespace showcast::ipsetup
