/*
 * Builds a World in memory and writes it out as a world file with a matching registry store. The
 * builder methods change the one World held inside and return the builder, so calls chain, and for
 * the version numbers a later call overrides an earlier one. WriteTo comes last: adapters or
 * networks added after it are not saved until it is called again.
 */
#include "sim/world_builder.h"

#include "platform/registry_store.h"
#include "sim/registry_layout.h"
#include "sim/world_file.h"

namespace showcast::sim {

NetworkAdapter MakeWiredAdapter(std::string classSubkey, std::string serviceName,
                                std::string description, MacAddress mac) {
  NetworkAdapter adapter;
  adapter.classSubkey = std::move(classSubkey);
  adapter.serviceName = std::move(serviceName);
  adapter.description = std::move(description);
  adapter.mac = mac;
  return adapter;
}

NetworkAdapter MakeWirelessAdapter(std::string classSubkey, std::string serviceName,
                                   std::string description, MacAddress mac, std::string kind) {
  NetworkAdapter adapter =
      MakeWiredAdapter(std::move(classSubkey), std::move(serviceName), std::move(description), mac);
  adapter.card = WirelessCard{};
  adapter.card->kind = std::move(kind);
  return adapter;
}

WorldBuilder& WorldBuilder::Family(WindowsFamily family) {
  struct Numbers {
    std::int32_t major, minor, build;
  };
  static constexpr Numbers kUsual[] = {{4, 10, 2222}, {4, 90, 3000}, {5, 0, 2195}, {5, 1, 2600}};
  // The table follows the order of WindowsFamily: kWin2000 is 2 and gets 5.0 build 2195.
  const Numbers numbers = kUsual[static_cast<int>(family)];
  world_.windows = {family, numbers.major, numbers.minor, numbers.build};
  return *this;
}

WorldBuilder& WorldBuilder::Version(std::int32_t major, std::int32_t minor) {
  // Family and build stay as they were. Family sets all the numbers, so Version has to come after
  // it to have an effect.
  world_.windows.major = major;
  world_.windows.minor = minor;
  return *this;
}

WorldBuilder& WorldBuilder::Adapter(NetworkAdapter adapter) {
  world_.adapters.push_back(std::move(adapter));
  return *this;
}

WorldBuilder& WorldBuilder::Network(HeardNetwork network) {
  world_.networks.push_back(std::move(network));
  return *this;
}

std::optional<std::string> WorldBuilder::WriteTo(const std::filesystem::path& folder,
                                                 std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    error = "cannot create " + folder.string() + ": " + ec.message();
    return std::nullopt;
  }
  // Set before saving, because the saved file has to name the store and RegistryPath resolves this
  // same name for Open.
  world_.registryFile = "registry.store";
  const WorldFile file((folder / "world.json").string());
  if (!file.Save(world_, error)) return std::nullopt;
  auto store = platform::RegistryStore::Open(file.RegistryPath(world_), error);
  if (!store) return std::nullopt;
  if (!PopulateRegistry(world_, *store)) {
    error = "cannot write the registry store of " + file.Path();
    return std::nullopt;
  }
  return file.Path();
}

}  // namespace showcast::sim
