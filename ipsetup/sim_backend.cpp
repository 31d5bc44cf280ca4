/*
 * Answers each query from a freshly loaded world and routes adapter changes through ChangeAdapter,
 * which finds the adapter by MAC and saves the result. Between calls the object remembers the
 * connection flag, the selected MAC and a snapshot of the device list. The configuration setters
 * need OpenConfiguration and then SelectAdapter; calls that take a device index need
 * OpenDeviceList first. On the 9x family, TCP/IP settings are written to the registry store and
 * reach the world when RestartDevice runs.
 */
#include "ipsetup/sim_backend.h"

#include <utility>

#include "ipsetup/nic_records.h"
#include "ipsetup/version_code.h"
#include "ipsetup/win9x_tcpip.h"

namespace showcast::ipsetup {
namespace {

// This text marks a released address in the world and DHCP in a 9x settings key.
constexpr const char* kNoAddress = "0.0.0.0";
// The device installer's problem number for a disabled device.
constexpr std::uint8_t kProblemDisabled = 22;
// Interface 1 is the loopback interface; adapters follow in world order.
constexpr std::uint32_t kFirstAdapterIndex = 2;

// Any major version below 5 counts as 9x, such as 4.10 and 4.90; 5.1 does not.
bool OnWin9x(const sim::World& world) {
  return IsWin9xFamily(VersionCode({world.windows.major, world.windows.minor}));
}

// A braced interface identifier that stays the same for the adapter across runs.
std::string InterfaceId(const sim::NetworkAdapter& adapter) {
  return "{4D36E972-0000-0000-0000-" + sim::MacText(adapter.mac) + "}";
}

// On 9x the result is a path below the registry's class branch, which the lookups in win9x_tcpip
// append as it stands: subkey "0000" gives "Net\0000".
std::string AdapterKey(const sim::World& world, const sim::NetworkAdapter& adapter) {
  return OnWin9x(world) ? "Net\\" + adapter.classSubkey : InterfaceId(adapter);
}

// The pointer leads into `world`, so it must not outlive that copy. If two adapters share a MAC,
// the first one is taken.
sim::NetworkAdapter* AdapterWithMac(sim::World& world, const MacBytes& mac) {
  for (auto& adapter : world.adapters) {
    if (adapter.mac == mac) return &adapter;
  }
  return nullptr;
}

// Position 0 becomes index 2. Positions count disabled adapters too, so disabling one does not
// renumber the others.
std::uint32_t InterfaceIndexAt(std::size_t position) {
  return kFirstAdapterIndex + static_cast<std::uint32_t>(position);
}

// The settings a 9x adapter's TCP/IP key holds, applied as the system does after a restart.
void ApplyRegistrySettings(platform::RegistryStore& store, const std::string& adapterKey,
                           sim::NetworkAdapter& adapter) {
  auto key = FindTcpIpSettingsKey(store, adapterKey);
  // Without a settings key the adapter keeps what the world already says.
  if (!key) return;
  // A missing value reads as empty text. When the data has no zero byte, find returns npos and
  // substr keeps the whole text.
  auto text = [&](std::string_view name) -> std::string {
    auto value = store.GetValue(*key, name);
    if (!value) return {};
    std::string result(value->data.begin(), value->data.end());
    return result.substr(0, result.find('\0'));
  };
  const std::string address = text("IPAddress");
  adapter.ip.dhcpEnabled = address == kNoAddress;
  if (adapter.ip.dhcpEnabled) return;
  adapter.ip.address = address;
  adapter.ip.mask = text("IPMask");
  adapter.ip.gateway = text("DefaultGateway");
}

}  // namespace

SimBackend::SimBackend(std::string worldPath) : file_(std::move(worldPath)) {}

std::optional<sim::World> SimBackend::Load() const {
  std::string error;
  return file_.Load(error);
}

bool SimBackend::ChangeAdapter(const MacBytes& mac,
                               const std::function<bool(sim::NetworkAdapter&)>& change) {
  std::string error;
  bool changed = false;
  const bool saved = file_.Update(
      [&](sim::World& world) {
        sim::NetworkAdapter* adapter = AdapterWithMac(world, mac);
        // The null test comes first, so `change` does not run without an adapter. The result also
        // tells Update whether there is something to save.
        changed = adapter != nullptr && change(*adapter);
        return changed;
      },
      error);
  // A change made in memory counts only if the save succeeded too.
  return saved && changed;
}

std::unique_ptr<platform::RegistryStore> SimBackend::OpenRegistry(const sim::World& world) const {
  std::string error;
  return platform::RegistryStore::Open(file_.RegistryPath(world), error);
}

VersionNumbers SimBackend::Version() {
  auto world = Load();
  if (!world) return {};
  return {world->windows.major, world->windows.minor};
}

std::uint32_t SimBackend::InterfaceCount() {
  auto world = Load();
  // The extra one is the loopback interface, so a readable world gives at least 1 and 0 means the
  // load failed. Disabled adapters are counted here, while InterfaceIndexes leaves them out.
  return world ? static_cast<std::uint32_t>(world->adapters.size()) + 1 : 0;
}

AdapterList SimBackend::Adapters() {
  auto world = Load();
  if (!world) return {ListStatus::kUnreadable, {}};
  AdapterList list{ListStatus::kOk, {}};
  for (std::size_t i = 0; i < world->adapters.size(); ++i) {
    const auto& adapter = world->adapters[i];
    // A skipped adapter still uses up its position: with the first of two disabled, the second is
    // listed with index 3.
    if (!adapter.deviceEnabled || !adapter.ip.ipEnabled) continue;
    list.adapters.push_back({adapter.description, InterfaceId(adapter), adapter.ip.address,
                             adapter.ip.mask, adapter.ip.gateway, adapter.ip.dhcpEnabled,
                             adapter.ip.dhcpServer, adapter.mac, InterfaceIndexAt(i)});
  }
  // A readable world without a usable adapter is reported apart from one that could not be read.
  if (list.adapters.empty()) list.status = ListStatus::kNoData;
  return list;
}

std::optional<std::vector<std::uint32_t>> SimBackend::InterfaceIndexes() {
  auto world = Load();
  if (!world) return std::nullopt;
  std::vector<std::uint32_t> indexes{kFirstAdapterIndex - 1};
  for (std::size_t i = 0; i < world->adapters.size(); ++i) {
    if (world->adapters[i].deviceEnabled) indexes.push_back(InterfaceIndexAt(i));
  }
  return indexes;
}

bool SimBackend::ReleaseAddress(std::uint32_t interfaceIndex) {
  auto world = Load();
  // The lower bound is tested first because subtracting 2 from index 0 or 1 would wrap to a huge
  // unsigned number. With two adapters, indexes 2 and 3 pass and 4 fails.
  if (!world || interfaceIndex < kFirstAdapterIndex ||
      interfaceIndex - kFirstAdapterIndex >= world->adapters.size()) {
    return false;
  }
  // The position is turned into a MAC because ChangeAdapter works on its own load of the world,
  // where the order might have changed meanwhile.
  return ChangeAdapter(world->adapters[interfaceIndex - kFirstAdapterIndex].mac,
                       [](sim::NetworkAdapter& adapter) {
                         // A fixed address cannot be released; returning false also leaves the
                         // world unsaved.
                         if (!adapter.ip.dhcpEnabled) return false;
                         adapter.ip.address = kNoAddress;
                         adapter.ip.mask = kNoAddress;
                         return true;
                       });
}

bool SimBackend::RenewAddress(std::uint32_t interfaceIndex) {
  auto world = Load();
  if (!world || interfaceIndex < kFirstAdapterIndex ||
      interfaceIndex - kFirstAdapterIndex >= world->adapters.size()) {
    return false;
  }
  return ChangeAdapter(world->adapters[interfaceIndex - kFirstAdapterIndex].mac,
                       [](sim::NetworkAdapter& adapter) {
                         // ReleaseAddress leaves the lease fields alone, so a renewal after a
                         // release can restore the address from them. Without a stored lease the
                         // renewal fails.
                         if (!adapter.ip.dhcpEnabled || adapter.ip.leaseAddress.empty()) {
                           return false;
                         }
                         adapter.ip.address = adapter.ip.leaseAddress;
                         adapter.ip.mask = adapter.ip.leaseMask;
                         return true;
                       });
}

SessionCode SimBackend::OpenConfiguration() {
  // Being able to read the world is the whole connection test; no file stays open for the session.
  if (!Load()) return kConnectFailed;
  connected_ = true;
  return kSuccess;
}

void SimBackend::CloseConfiguration() {
  connected_ = false;
  // Dropping the selection makes EnableDhcp, EnableStatic and SetGateway fail until an adapter is
  // selected again.
  selected_.reset();
}

SelectOutcome SimBackend::SelectAdapter(const MacBytes& mac) {
  auto world = Load();
  if (!connected_ || !world) return SelectOutcome::kQueryFailed;
  const sim::NetworkAdapter* adapter = AdapterWithMac(*world, mac);
  // A disabled adapter, or one without IP, counts as not found. A failed call leaves an earlier
  // selection in place.
  if (adapter == nullptr || !adapter->ip.ipEnabled || !adapter->deviceEnabled) {
    return SelectOutcome::kNotFound;
  }
  selected_ = mac;
  return SelectOutcome::kSelected;
}

std::optional<bool> SimBackend::SelectedDhcpEnabled() {
  auto world = Load();
  if (!selected_ || !world) return std::nullopt;
  // The adapter is looked up again by MAC, since it may have left the world after it was selected.
  const sim::NetworkAdapter* adapter = AdapterWithMac(*world, *selected_);
  if (adapter == nullptr) return std::nullopt;
  return adapter->ip.dhcpEnabled;
}

bool SimBackend::EnableDhcp() {
  return selected_ && ChangeAdapter(*selected_, [](sim::NetworkAdapter& adapter) {
           adapter.ip.dhcpEnabled = true;
           return true;
         });
}

bool SimBackend::EnableStatic(const std::string& address, const std::string& mask) {
  return selected_ && ChangeAdapter(*selected_, [&](sim::NetworkAdapter& adapter) {
           adapter.ip.dhcpEnabled = false;
           adapter.ip.address = address;
           adapter.ip.mask = mask;
           // A fixed address has no DHCP server behind it. The gateway is left alone here and is
           // changed through SetGateway.
           adapter.ip.dhcpServer.clear();
           return true;
         });
}

bool SimBackend::SetGateway(const std::string& gateway) {
  return selected_ && ChangeAdapter(*selected_, [&](sim::NetworkAdapter& adapter) {
           adapter.ip.gateway = gateway;
           return true;
         });
}

std::int32_t SimBackend::EnableDhcp9x(const std::string& adapterKey) {
  auto world = Load();
  // The registry's path comes from the world, so the world has to load before the store can be
  // opened.
  auto store = world ? OpenRegistry(*world) : nullptr;
  return store ? ipsetup::EnableDhcp9x(*store, adapterKey) : kDhcpAlreadyEnabled;
}

std::int32_t SimBackend::EnableStatic9x(const std::string& adapterKey, const std::string& address,
                                        const std::string& mask, const std::string& gateway) {
  auto world = Load();
  auto store = world ? OpenRegistry(*world) : nullptr;
  return store ? ipsetup::EnableStatic9x(*store, adapterKey, address, mask, gateway)
               : kStatic9xWriteFailed;
}

std::optional<bool> SimBackend::DhcpStatus9x(const std::string& adapterKey) {
  auto world = Load();
  auto store = world ? OpenRegistry(*world) : nullptr;
  if (!store) return std::nullopt;
  return ipsetup::DhcpStatus9x(*store, adapterKey);
}

bool SimBackend::OpenDeviceList() {
  auto world = Load();
  if (!world) return false;
  std::vector<Device> devices;
  for (const auto& adapter : world->adapters) {
    // Disabled adapters are included, so a device index equals the adapter's position in the world
    // at the time of opening. The MAC is kept to find the same adapter in later loads.
    devices.push_back({{adapter.description, AdapterKey(*world, adapter)}, adapter.mac});
  }
  devices_ = std::move(devices);
  return true;
}

bool SimBackend::CloseDeviceList() {
  // An open list without devices still closes with true; false means that no list was open.
  if (!devices_) return false;
  devices_.reset();
  return true;
}

std::vector<DeviceInfo> SimBackend::Devices() {
  std::vector<DeviceInfo> infos;
  if (devices_) {
    for (const auto& device : *devices_) infos.push_back(device.info);
  }
  return infos;
}

// The pointer leads into `devices_` and becomes invalid when the list is opened again or closed.
const SimBackend::Device* SimBackend::DeviceAt(std::uint32_t index) const {
  if (!devices_ || index >= devices_->size()) return nullptr;
  return &(*devices_)[index];
}

std::optional<DeviceState> SimBackend::ReadDeviceState(std::uint32_t index) {
  const Device* device = DeviceAt(index);
  auto world = Load();
  if (device == nullptr || !world) return std::nullopt;
  // Outside the 9x family there is no Config Manager entry to ask, so the state keeps its default
  // values.
  if (!OnWin9x(*world)) return DeviceState{};
  auto store = OpenRegistry(*world);
  auto entry = store ? FindConfigManagerEntry(*store, device->info.adapterKey) : std::nullopt;
  if (!entry) return std::nullopt;
  return DeviceState{true, entry->works};
}

bool SimBackend::SetDeviceEnabled(std::uint32_t index, bool enable) {
  const Device* device = DeviceAt(index);
  auto world = Load();
  if (device == nullptr || !world) return false;
  if (OnWin9x(*world)) {
    auto store = OpenRegistry(*world);
    auto entry = store ? FindConfigManagerEntry(*store, device->info.adapterKey) : std::nullopt;
    if (!entry) return false;
    // Enabling clears only the problem disabling set; a device that fails for another reason
    // keeps failing.
    auto problem = store->GetValue(entry->keyPath, "Problem");
    const bool disabledByUser =
        problem && !problem->data.empty() && problem->data[0] == kProblemDisabled;
    // Problem 10, for example, stays in place and the call still returns true, while 22 goes on
    // and is overwritten with 0.
    if (enable && !entry->works && !disabledByUser) return true;
    const std::uint8_t bytes[4] = {enable ? std::uint8_t{0} : kProblemDisabled, 0, 0, 0};
    // The registry is written before the world, so a failed write leaves the adapter's enabled
    // flag unchanged.
    if (!store->SetValue(entry->keyPath, "Problem", platform::kRegDword, bytes)) return false;
  }
  return ChangeAdapter(device->mac, [enable](sim::NetworkAdapter& adapter) {
    adapter.deviceEnabled = enable;
    return true;
  });
}

bool SimBackend::RestartDevice(std::uint32_t index) {
  const Device* device = DeviceAt(index);
  auto world = Load();
  if (device == nullptr || !world) return false;
  auto store = OnWin9x(*world) ? OpenRegistry(*world) : nullptr;
  return ChangeAdapter(device->mac, [&](sim::NetworkAdapter& adapter) {
    // Here the values stored by EnableDhcp9x or EnableStatic9x reach the world; until then
    // Adapters reports the old ones.
    if (store) ApplyRegistrySettings(*store, device->info.adapterKey, adapter);
    return true;
  });
}

}  // namespace showcast::ipsetup
