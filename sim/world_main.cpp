// showcast-world: writes the registry file a hand-written world names, so that the card libraries
// find the world's adapters with nothing but $SHOWCAST_WORLD set.
#include <CLI/CLI.hpp>
#include <cstdlib>
#include <iostream>
#include <string>

#include "sim/world_file.h"

namespace {

// Settles which world file to use, loads its description and writes the registry from it, in that
// order because the write works on the loaded description. A missing path, or a load or write that
// fails, ends the run through Fail, which reports on standard error and gives exit code 1.
int Fail(const std::string& message) {
  std::cerr << "showcast-world: " << message << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Tools for the world files that describe simulated PCs."};
  std::string worldPath;
  auto* registry = app.add_subcommand(
      "registry",
      "Write the registry file the world names (its registryFile): the network class key with "
      "one subkey per adapter and, on 95/98/ME, each adapter's device entry and TCP/IP settings. "
      "An existing file is left alone.");
  registry->add_option("world", worldPath, "the world file; default: $SHOWCAST_WORLD");
  app.require_subcommand(1);
  CLI11_PARSE(app, argc, argv);

  if (worldPath.empty()) {
    const char* fromEnvironment = std::getenv("SHOWCAST_WORLD");
    // A variable set to nothing counts as unset, so the user gets the message below instead of an
    // attempt to load a file without a name.
    if (fromEnvironment == nullptr || *fromEnvironment == '\0') {
      return Fail("name the world file, or set SHOWCAST_WORLD");
    }
    worldPath = fromEnvironment;
  }
  const showcast::sim::WorldFile file(worldPath);
  std::string error;
  const auto world = file.LoadDescription(error);
  if (!world) return Fail(error);
  if (!file.WriteRegistry(*world, error)) return Fail(error);
  std::cout << "wrote " << file.RegistryPath(*world) << "\n";
  return 0;
}
