/*
 * Serves NDIS calls out of a world file, keeping no adapter state between calls. Lookups load the
 * world and copy out what they need, and an unreadable world looks like a PC without adapters.
 * Open turns a device name into the adapter's stored service name, which the caller then hands to
 * Request. Request works inside WorldFile::Update: it finds the adapter, has the registry create a
 * driver for the card's kind, and lets that driver answer against the loaded world. The factory
 * registers the built-in drivers first, because Request depends on the registry knowing them.
 */
#include "sim/ndis_sim_backend.h"

#include <strings.h>

#include "outside/ndis/ndis_api.h"
#include "sim/builtin_drivers.h"
#include "sim/sim_driver.h"
#include "sim/world_file.h"

namespace showcast::sim {
namespace {

constexpr std::string_view kDevicePrefix = "\\Device\\";

bool SameName(std::string_view a, std::string_view b) {
  // The sizes are compared first, so strncasecmp stays inside both views, which need not end in a
  // NUL.
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool IsNtFamily(WindowsFamily family) {
  return family == WindowsFamily::kWin2000 || family == WindowsFamily::kWinXp;
}

ndis::AdapterInfo InfoOf(const NetworkAdapter& adapter) {
  return {adapter.description, adapter.auxText, adapter.serviceName};
}

// The service name a device name opens: "\Device\<service>" on the NT family; the bare name, or
// the name between double quotes as the Windows 95 callers pass it, elsewhere.
std::string_view ServiceInDeviceName(std::string_view deviceName, bool ntFamily) {
  // On the NT family "\device\abc" gives "abc", since the prefix is matched without regard to
  // case; a name lacking the prefix gives an empty view, which Open refuses.
  if (ntFamily) {
    if (deviceName.size() < kDevicePrefix.size() ||
        !SameName(deviceName.substr(0, kDevicePrefix.size()), kDevicePrefix)) {
      return {};
    }
    return deviceName.substr(kDevicePrefix.size());
  }
  if (deviceName.size() >= 2 && deviceName.front() == '"' && deviceName.back() == '"') {
    return deviceName.substr(1, deviceName.size() - 2);
  }
  return deviceName;
}

class SimNdisBackend final : public ndis::NdisBackend {
 public:
  explicit SimNdisBackend(std::string worldPath) : file_(std::move(worldPath)) {}

  ndis::PlatformIdentity Platform() override {
    auto world = Load();
    if (!world) return {};
    return {IsNtFamily(world->windows.family), world->windows.major, world->windows.minor};
  }

  std::optional<ndis::AdapterInfo> AdapterForSubkey(std::string_view subkeyName) override {
    auto world = Load();
    if (!world) return std::nullopt;
    for (const auto& adapter : world->adapters) {
      if (SameName(adapter.classSubkey, subkeyName)) return InfoOf(adapter);
    }
    return std::nullopt;
  }

  std::optional<ndis::AdapterInfo> AdapterAt(std::size_t index) override {
    auto world = Load();
    if (!world || index >= world->adapters.size()) return std::nullopt;
    return InfoOf(world->adapters[index]);
  }

  std::optional<std::string> Open(std::string_view deviceName) override {
    auto world = Load();
    if (!world) return std::nullopt;
    const auto service = ServiceInDeviceName(deviceName, IsNtFamily(world->windows.family));
    if (service.empty()) return std::nullopt;
    for (const auto& adapter : world->adapters) {
      // Returns the world's spelling rather than the caller's, because Request compares service
      // names exactly, case included.
      if (SameName(adapter.serviceName, service)) return adapter.serviceName;
    }
    return std::nullopt;
  }

  ndis::RequestOutcome Request(std::string_view serviceName, std::uint32_t requestType,
                               std::uint32_t oid, std::span<std::uint8_t> buffer) override {
    // This reply stands when the adapter has no card or no driver is registered for the card's
    // kind.
    DriverReply reply{W32N_STATUS_NOT_SUPPORTED, 0, 0};
    std::string error;
    const bool ran = file_.Update(
        [&](World& world) {
          NetworkAdapter* adapter = nullptr;
          for (auto& candidate : world.adapters) {
            if (candidate.serviceName == serviceName) adapter = &candidate;
          }
          if (adapter == nullptr) {
            reply.status = W32N_STATUS_FAILURE;
            return false;
          }
          if (!adapter->card) return false;
          auto driver = DriverRegistry::Instance().Create(adapter->card->kind);
          if (!driver) return false;
          CardAccess access{world, *adapter, *adapter->card};
          try {
            reply = driver->Answer({requestType, oid, buffer}, access);
          } catch (const std::exception&) {
            // A driver that trips over malformed card settings fails the request, not the caller.
            reply = {W32N_STATUS_FAILURE, 0, 0};
            return false;
          }
          // Tells Update whether the driver altered the world; a plain query leaves the flag
          // unset.
          return access.changed;
        },
        error);
    // When the update itself fails, the driver's reply is dropped, so a change that did not go
    // through is not reported as success.
    if (!ran) return {W32N_STATUS_FAILURE, 0, 0};
    return {reply.status, reply.bytesDone, reply.bytesNeeded};
  }

 private:
  std::optional<World> Load() {
    std::string error;
    return file_.Load(error);
  }

  WorldFile file_;
};

}  // namespace

std::unique_ptr<ndis::NdisBackend> MakeSimNdisBackend(const std::string& worldPath) {
  RegisterBuiltinDrivers();
  return std::make_unique<SimNdisBackend>(worldPath);
}

}  // namespace showcast::sim
