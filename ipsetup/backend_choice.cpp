#include <cstdlib>
#include <memory>

#include "ipsetup/ip_backend.h"
#include "ipsetup/linux_placeholder_backend.h"
#include "ipsetup/sim_backend.h"

namespace showcast::ipsetup {

IpBackend& ProcessBackend() {
  static const std::unique_ptr<IpBackend> backend = []() -> std::unique_ptr<IpBackend> {
    const char* world = std::getenv("SHOWCAST_WORLD");
    if (world != nullptr && *world != '\0') return std::make_unique<SimBackend>(world);
    return std::make_unique<LinuxPlaceholderBackend>();
  }();
  return *backend;
}

}  // namespace showcast::ipsetup
