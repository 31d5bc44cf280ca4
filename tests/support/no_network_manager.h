// For tests of the kernel's side on this machine: the IP libraries then find no NetworkManager,
// whatever runs on the machine's own system bus, and never ask it anything.
#pragma once

#include <cstdlib>

namespace showcast::testing {

inline void HideNetworkManager() {
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/showcast-no-system-bus", 1);
}

}  // namespace showcast::testing
