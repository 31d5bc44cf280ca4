#include "ipsetup/win9x_tcpip.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

#include "ipsetup/nic_records.h"

namespace showcast::ipsetup {
namespace {

// The trailing backslash lets an adapter key or a driver text be appended directly.
const std::string kClassKey =
    std::string(platform::kHkeyLocalMachine) + "\\System\\CurrentControlSet\\Services\\Class\\";
const std::string kConfigManagerKey =
    std::string(platform::kHkeyDynData) + "\\Config Manager\\Enum";
const std::string kEnumKey = std::string(platform::kHkeyLocalMachine) + "\\Enum\\";
constexpr std::string_view kNoAddress = "0.0.0.0";

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  // The length test keeps std::equal from reading past the end of `text`.
  if (text.size() < prefix.size()) return false;
  return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
    // The casts matter because tolower is undefined for negative char values.
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  });
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && StartsWithNoCase(a, b);
}

// A string value's text up to its first zero, if it has one.
std::optional<std::string> ReadText(platform::RegistryStore& store, const std::string& key,
                                    std::string_view name) {
  auto value = store.GetValue(key, name);
  if (!value) return std::nullopt;
  const auto end = std::find(value->data.begin(), value->data.end(), std::uint8_t{0});
  return std::string(value->data.begin(), end);
}

bool WriteChars(platform::RegistryStore& store, const std::string& key, std::string_view name,
                std::string_view text) {
  // No terminating zero is stored. ReadText copes with that, since it stops at the first zero or
  // at the end of the data.
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  return store.SetValue(key, name, platform::kRegSz, bytes);
}

std::optional<std::string> FindTcpIpBinding(platform::RegistryStore& store,
                                            const std::string& hardwarePath) {
  const std::string bindings = kEnumKey + hardwarePath + "\\Bindings";
  for (std::size_t i = 0;; ++i) {
    auto value = store.ValueAt(bindings, i);
    if (!value) return std::nullopt;
    // The binding is the value's name, not its data, and the first name that starts with MSTCP in
    // any case is taken.
    if (StartsWithNoCase(value->name, "MSTCP")) return value->name;
  }
}

}  // namespace

std::optional<ConfigManagerEntry> FindConfigManagerEntry(platform::RegistryStore& store,
                                                         const std::string& adapterKey) {
  auto deviceId = ReadText(store, kClassKey + adapterKey, "MatchingDeviceId");
  if (!deviceId) return std::nullopt;
  for (std::size_t i = 0;; ++i) {
    auto subkey = store.SubKeyAt(kConfigManagerKey, i);
    if (!subkey) return std::nullopt;
    const std::string entryKey = kConfigManagerKey + "\\" + *subkey;
    for (std::size_t j = 0;; ++j) {
      auto value = store.ValueAt(entryKey, j);
      // Running out of values leaves just the inner loop, and the search goes on with the next
      // present device.
      if (!value) break;
      if (!EqualsNoCase(value->name, "HardWareKey")) continue;
      const auto end = std::find(value->data.begin(), value->data.end(), std::uint8_t{0});
      const std::string hardwarePath(value->data.begin(), end);
      // The hardware path continues past the identifier, so a prefix is compared: "PCI\VEN_1234"
      // matches "PCI\VEN_1234\0". On a mismatch the rest of this entry is skipped.
      if (!StartsWithNoCase(hardwarePath, *deviceId)) break;
      auto problem = store.GetValue(entryKey, "Problem");
      const bool works = !problem || problem->data.empty() || problem->data[0] == 0;
      return ConfigManagerEntry{entryKey, hardwarePath, works};
    }
  }
}

std::optional<std::string> FindTcpIpSettingsKey(platform::RegistryStore& store,
                                                const std::string& adapterKey) {
  auto entry = FindConfigManagerEntry(store, adapterKey);
  if (!entry) return std::nullopt;
  auto binding = FindTcpIpBinding(store, entry->hardwarePath);
  if (!binding) return std::nullopt;
  auto driver = ReadText(store, kEnumKey + "Network\\" + *binding, "Driver");
  // An empty driver text would otherwise yield the bare class branch as the settings key.
  if (!driver || driver->empty()) return std::nullopt;
  return kClassKey + *driver;
}

std::int32_t EnableDhcp9x(platform::RegistryStore& store, const std::string& adapterKey) {
  auto settings = FindTcpIpSettingsKey(store, adapterKey);
  if (!settings) return kDhcpAlreadyEnabled;
  auto address = ReadText(store, *settings, "IPAddress");
  if (!address) return kDhcpStatusUnreadable;
  // Settings already on DHCP are left without a write.
  if (*address == kNoAddress) return kDhcpAlreadyEnabled;
  for (std::string_view name : {"IPAddress", "IPMask", "DefaultGateway"}) {
    // The loop stops at the first failed write, and values written before it stay changed.
    if (!WriteChars(store, *settings, name, kNoAddress)) return kDhcp9xWriteFailed;
  }
  return kSuccess;
}

std::int32_t EnableStatic9x(platform::RegistryStore& store, const std::string& adapterKey,
                            const std::string& address, const std::string& mask,
                            const std::string& gateway) {
  auto settings = FindTcpIpSettingsKey(store, adapterKey);
  if (!settings) return kStatic9xWriteFailed;
  if (!WriteChars(store, *settings, "IPAddress", address) ||
      !WriteChars(store, *settings, "IPMask", mask) ||
      !WriteChars(store, *settings, "DefaultGateway", gateway)) {
    return kStatic9xWriteFailed;
  }
  return kSuccess;
}

std::optional<bool> DhcpStatus9x(platform::RegistryStore& store, const std::string& adapterKey) {
  auto settings = FindTcpIpSettingsKey(store, adapterKey);
  if (!settings) return std::nullopt;
  auto address = ReadText(store, *settings, "IPAddress");
  if (!address) return std::nullopt;
  return *address == kNoAddress;
}

}  // namespace showcast::ipsetup
