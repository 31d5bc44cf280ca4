// Writes a small simulated PC for tests and demos: a world file and its registry store in one
// folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "sim/world.h"

namespace showcast::sim {

// A wired adapter: no wireless card, so its driver rejects every request.
NetworkAdapter MakeWiredAdapter(std::string classSubkey, std::string serviceName,
                                std::string description, MacAddress mac);
// An adapter carrying a wireless card of `kind` with no association.
NetworkAdapter MakeWirelessAdapter(std::string classSubkey, std::string serviceName,
                                   std::string description, MacAddress mac, std::string kind);

class WorldBuilder {
 public:
  // Selects the family with its usual version numbers (98 for "95/98"; Version overrides).
  WorldBuilder& Family(WindowsFamily family);
  // Overrides the version numbers (4.0 is Windows 95; 4.0 on the NT family is NT 4.0).
  WorldBuilder& Version(std::int32_t major, std::int32_t minor);
  // Appends an adapter; the class key's subkeys follow this order.
  WorldBuilder& Adapter(NetworkAdapter adapter);
  // Appends a network the radio hears.
  WorldBuilder& Network(HeardNetwork network);
  // The world built so far.
  World& Built() { return world_; }

  // Writes "world.json" and its registry store "registry.store" (with the network class key
  // populated) into `folder`; the world file's path, or nothing with the reason in `error`.
  std::optional<std::string> WriteTo(const std::filesystem::path& folder, std::string& error);

 private:
  World world_;
};

}  // namespace showcast::sim
