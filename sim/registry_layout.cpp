#include "sim/registry_layout.h"

#include <vector>

namespace showcast::sim {

std::string NetworkClassKey(const WindowsVersion& windows) {
  switch (windows.family) {
    case WindowsFamily::kWin9x:
    case WindowsFamily::kWinMe:
      return "System\\CurrentControlSet\\Services\\Class\\Net";
    case WindowsFamily::kWin2000:
    case WindowsFamily::kWinXp:
      break;
  }
  if (windows.major == 5) {
    return "System\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}";
  }
  return "Software\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards";
}

bool PopulateRegistry(const World& world, platform::RegistryStore& store) {
  const std::string classKey =
      std::string(platform::kHkeyLocalMachine) + "\\" + NetworkClassKey(world.windows);
  if (!store.CreateKey(classKey)) return false;
  for (const auto& adapter : world.adapters) {
    std::vector<std::uint8_t> text(adapter.description.begin(), adapter.description.end());
    text.push_back(0);
    if (!store.SetValue(classKey + "\\" + adapter.classSubkey, "DriverDesc", platform::kRegSz,
                        text)) {
      return false;
    }
  }
  return true;
}

}  // namespace showcast::sim
