// One simulated PC per test process: the NDIS request library picks its backend once, so the
// process's $SHOWCAST_WORLD stays fixed and each test rewrites the world in that folder.
#pragma once

#include <filesystem>
#include <string>

#include "sim/world_builder.h"

namespace showcast::testing {

// The folder of this process's world, set up by the test main before any test runs.
const std::filesystem::path& WorldFolder();
// Replaces the process's world (file and registry) by what `builder` describes; its path.
std::string WriteProcessWorld(sim::WorldBuilder& builder);

}  // namespace showcast::testing
