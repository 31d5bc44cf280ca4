/*
 * The test main creates a temporary folder, points SHOWCAST_WORLD at world.json inside it before
 * any test runs, and removes the folder afterwards. Tests then swap the contents of that folder,
 * while its path stays the same for the whole process.
 */
#include "tests/sim/world_env.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/sim/scripted_driver.h"

namespace showcast::testing {

const std::filesystem::path& WorldFolder() {
  static const std::filesystem::path folder = [] {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "showcast-world-XXXXXX").string();
    // mkdtemp fills in the X's in place, so it needs a writable string; a failure becomes the
    // empty path that main checks.
    const char* made = ::mkdtemp(pattern.data());
    return std::filesystem::path(made == nullptr ? "" : made);
  }();
  return folder;
}

std::string WriteProcessWorld(sim::WorldBuilder& builder) {
  // The registry of the previous test must not carry over; on the first call there is none and
  // remove does nothing.
  std::filesystem::remove(WorldFolder() / "registry.store");
  std::string error;
  auto path = builder.WriteTo(WorldFolder(), error);
  EXPECT_TRUE(path) << error;
  // A failed write marks the test as failed but does not stop it; the caller gets an empty path.
  return path.value_or("");
}

}  // namespace showcast::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const auto& folder = showcast::testing::WorldFolder();
  if (folder.empty()) return 1;
  ::setenv("SHOWCAST_WORLD", (folder / "world.json").c_str(), 1);
  showcast::testing::RegisterScriptedDriver();
  const int result = RUN_ALL_TESTS();
  std::filesystem::remove_all(folder);
  return result;
}
