// Where a simulated PC's registry keeps its network adapters, so the card libraries' walk of the
// network class key finds the world's adapters.
#pragma once

#include <string>

#include "platform/registry_store.h"
#include "sim/world.h"

namespace showcast::sim {

// The network class key below HKEY_LOCAL_MACHINE for this Windows version.
std::string NetworkClassKey(const WindowsVersion& windows);
// Creates the network class key and one subkey per adapter holding its "DriverDesc" text;
// false when the store cannot be written.
bool PopulateRegistry(const World& world, platform::RegistryStore& store);

}  // namespace showcast::sim
