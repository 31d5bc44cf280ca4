/*
 * Writes one adapter into a registry store as a chain of keys that a reader can follow from the
 * device entry to the TCP/IP settings. The entry names a hardware path, the Bindings key under
 * that path names an MSTCP instance, and the instance's Driver value leads to the settings key.
 * The parts are joined by repeated text, so a path changed in one place must change in the others.
 * StoredBytes reads single values back.
 */
#include "tests/ipsetup/win9x_layout.h"

#include <vector>

namespace showcast::testing {
namespace {

const std::string kMachine = std::string(platform::kHkeyLocalMachine) + "\\";

bool PutText(platform::RegistryStore& store, const std::string& key, const std::string& name,
             const std::string& text) {
  // The terminating zero is stored as part of the value, so an empty text still takes one byte.
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  return store.SetValue(key, name, platform::kRegSz, bytes);
}

}  // namespace

std::string TcpIpSettingsKey(const Win9xAdapterLayout& layout) {
  return kMachine + "System\\CurrentControlSet\\Services\\Class\\NetTrans\\" + layout.tcpIpInstance;
}

bool WriteWin9xLayout(platform::RegistryStore& store, const Win9xAdapterLayout& layout) {
  const std::string classKey =
      kMachine + "System\\CurrentControlSet\\Services\\Class\\Net\\" + layout.classSubkey;
  const std::string hardwarePath = layout.hardwareId + "\\BUS_00&DEV_0" + layout.classSubkey;
  const std::string entryKey =
      std::string(platform::kHkeyDynData) + "\\Config Manager\\Enum\\C29A" + layout.classSubkey;
  // A DWORD is stored low byte first, so problem 10 becomes 10, 0, 0, 0.
  const std::uint8_t problem[4] = {layout.problem, 0, 0, 0};
  bool ok = PutText(store, classKey, "MatchingDeviceId", layout.hardwareId) &&
            PutText(store, entryKey, "Status", "active") &&
            PutText(store, entryKey, "HardWareKey", hardwarePath) &&
            store.SetValue(entryKey, "Problem", platform::kRegDword, problem);
  const std::string bindings = kMachine + "Enum\\" + hardwarePath + "\\Bindings";
  // A binding to another protocol comes first, so a reader has to pick out the MSTCP one.
  ok = ok && PutText(store, bindings, "NETBEUI\\0000", "");
  // Without a TCP/IP binding the chain ends here and no settings key is written.
  if (!layout.tcpIpBound) return ok;
  const std::string binding = "MSTCP\\" + layout.tcpIpInstance;
  return ok && PutText(store, bindings, binding, "") &&
         PutText(store, kMachine + "Enum\\Network\\" + binding, "Driver",
                 "NetTrans\\" + layout.tcpIpInstance) &&
         PutText(store, TcpIpSettingsKey(layout), "IPAddress", layout.address) &&
         PutText(store, TcpIpSettingsKey(layout), "IPMask", layout.mask) &&
         PutText(store, TcpIpSettingsKey(layout), "DefaultGateway", layout.gateway);
}

std::optional<std::string> StoredBytes(platform::RegistryStore& store, const std::string& key,
                                       const std::string& name) {
  auto value = store.GetValue(key, name);
  if (!value) return std::nullopt;
  return std::string(value->data.begin(), value->data.end());
}

}  // namespace showcast::testing
