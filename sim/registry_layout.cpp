/*
 * Writes a simulated PC's network adapters into a registry store, at the key paths its Windows
 * version calls for. PopulateRegistry creates the class key and fills one subkey per adapter; on
 * the 9x family it also derives a layout with Win9xLayoutOf and hands it to WriteWin9xLayout. The
 * 9x values form a chain: device entry to hardware path, hardware path to bindings, TCP/IP binding
 * to driver key, driver key to address settings. Writing stops at the first refusal by the store,
 * and what was already written is not undone.
 */
#include "sim/registry_layout.h"

#include <optional>
#include <string>
#include <vector>

namespace showcast::sim {
namespace {

const std::string kMachine = std::string(platform::kHkeyLocalMachine) + "\\";
// The device installer's problem number for a disabled device.
constexpr std::uint8_t kProblemDisabled = 22;

// The stored data includes the terminating zero byte, so "active" takes 7 bytes and an empty text
// takes one.
bool PutText(platform::RegistryStore& store, const std::string& key, const std::string& name,
             const std::string& text) {
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  return store.SetValue(key, name, platform::kRegSz, bytes);
}

bool OnWin9x(const WindowsVersion& windows) {
  return windows.family == WindowsFamily::kWin9x || windows.family == WindowsFamily::kWinMe;
}

}  // namespace

std::string NetworkClassKey(const WindowsVersion& windows) {
  switch (windows.family) {
    case WindowsFamily::kWin9x:
    case WindowsFamily::kWinMe:
      return "System\\CurrentControlSet\\Services\\Class\\Net";
    case WindowsFamily::kWin2000:
    case WindowsFamily::kWinXp:
      break;
  }
  // From here the major version decides, not the family: 5 selects the device class key, while
  // another major, such as 4, gets the NetworkCards key.
  if (windows.major == 5) {
    return "System\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}";
  }
  return "Software\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards";
}

namespace {

// A PRISM driver keeps the authentication it was installed with in its key, as the card holds it:
// 1 open, 2 shared key, and the driver's "automatic" for the card's 3 (both). None when the world
// does not give the card one.
std::optional<std::string> PrismAuthentAlg(const NetworkAdapter& adapter) {
  if (!adapter.card || adapter.card->kind != "prism") return std::nullopt;
  const auto found = adapter.card->settings.find("authentication");
  if (found == adapter.card->settings.end() || !found->is_number_integer()) return std::nullopt;
  // An integer other than 3 is stored as its decimal text, so 1 becomes "1".
  return *found == 3 ? std::string("65535") : found->dump();
}

}  // namespace

bool PopulateRegistry(const World& world, platform::RegistryStore& store) {
  const std::string classKey = kMachine + NetworkClassKey(world.windows);
  if (!store.CreateKey(classKey)) return false;
  for (const auto& adapter : world.adapters) {
    const std::string driverKey = classKey + "\\" + adapter.classSubkey;
    if (!PutText(store, driverKey, "DriverDesc", adapter.description)) return false;
    const std::optional<std::string> authentAlg = PrismAuthentAlg(adapter);
    if (authentAlg && !PutText(store, driverKey, "AuthentAlg", *authentAlg)) return false;
    // On the 9x family driverKey is the same key that WriteWin9xLayout builds from the class
    // subkey, so DriverDesc and MatchingDeviceId end up side by side.
    if (OnWin9x(world.windows) && !WriteWin9xLayout(store, Win9xLayoutOf(adapter))) return false;
  }
  return true;
}

Win9xAdapterLayout Win9xLayoutOf(const NetworkAdapter& adapter) {
  Win9xAdapterLayout layout;
  layout.classSubkey = adapter.classSubkey;
  // Class subkeys all have four digits, so no identifier is the beginning of another.
  layout.hardwareId = "PCI\\VEN_5343&DEV_" + adapter.classSubkey;
  layout.problem = adapter.deviceEnabled ? 0 : kProblemDisabled;
  layout.tcpIpBound = adapter.ip.ipEnabled;
  layout.tcpIpInstance = adapter.classSubkey;
  const char* noAddress = "0.0.0.0";
  // DHCP blanks the address and mask even when the world gives them; a gateway is kept either way
  // and replaced only when empty.
  layout.address = adapter.ip.dhcpEnabled ? noAddress : adapter.ip.address;
  layout.mask = adapter.ip.dhcpEnabled ? noAddress : adapter.ip.mask;
  layout.gateway = adapter.ip.gateway.empty() ? noAddress : adapter.ip.gateway;
  return layout;
}

std::string Win9xTcpIpSettingsKey(const Win9xAdapterLayout& layout) {
  return kMachine + "System\\CurrentControlSet\\Services\\Class\\NetTrans\\" + layout.tcpIpInstance;
}

bool WriteWin9xLayout(platform::RegistryStore& store, const Win9xAdapterLayout& layout) {
  const std::string classKey =
      kMachine + "System\\CurrentControlSet\\Services\\Class\\Net\\" + layout.classSubkey;
  // Subkey "0003" gives "PCI\VEN_5343&DEV_0003\BUS_00&DEV_00003". The device entry's HardWareKey
  // and the Bindings key below must use the same path, or the chain breaks.
  const std::string hardwarePath = layout.hardwareId + "\\BUS_00&DEV_0" + layout.classSubkey;
  const std::string entryKey =
      std::string(platform::kHkeyDynData) + "\\Config Manager\\Enum\\C29A" + layout.classSubkey;
  // A registry DWORD is little-endian, so the problem number goes in the lowest byte.
  const std::uint8_t problem[4] = {layout.problem, 0, 0, 0};
  bool ok = PutText(store, classKey, "MatchingDeviceId", layout.hardwareId) &&
            PutText(store, entryKey, "Status", "active") &&
            PutText(store, entryKey, "HardWareKey", hardwarePath) &&
            store.SetValue(entryKey, "Problem", platform::kRegDword, problem);
  const std::string bindings = kMachine + "Enum\\" + hardwarePath + "\\Bindings";
  ok = ok && PutText(store, bindings, "NETBEUI\\0000", "");
  // An unbound adapter ends here with just the NETBEUI binding, so its bindings lead to no TCP/IP
  // settings.
  if (!layout.tcpIpBound) return ok;
  const std::string binding = "MSTCP\\" + layout.tcpIpInstance;
  const std::string settings = Win9xTcpIpSettingsKey(layout);
  return ok && PutText(store, bindings, binding, "") &&
         PutText(store, kMachine + "Enum\\Network\\" + binding, "Driver",
                 "NetTrans\\" + layout.tcpIpInstance) &&
         PutText(store, settings, "IPAddress", layout.address) &&
         PutText(store, settings, "IPMask", layout.mask) &&
         PutText(store, settings, "DefaultGateway", layout.gateway);
}

}  // namespace showcast::sim
