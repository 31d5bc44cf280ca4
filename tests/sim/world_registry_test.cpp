// Which registry file a world names and which one a process uses: the world's registryFile
// resolved against the world's folder, checked before use, and $SHOWCAST_REGISTRY over it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/registry_location.h"
#include "platform/registry_store.h"
#include "sim/registry_layout.h"
#include "sim/world_builder.h"
#include "sim/world_file.h"

namespace showcast::sim {
namespace {

namespace fs = std::filesystem;

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "showcast-registry-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempFolder() { fs::remove_all(path_); }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

// Sets or unsets a variable for one scope and puts the old value back.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A Windows XP world with one PRISM card, its registryFile member replaced by `registryFile`
// (raw JSON; nothing leaves the member out).
std::string WriteWorld(const fs::path& worldPath, const std::optional<std::string>& registryFile) {
  WorldBuilder builder;
  builder.Family(WindowsFamily::kWinXp)
      .Adapter(MakeWirelessAdapter("0003", "PRISM1", "PRISM card", {0, 2, 0x2D, 1, 2, 3}, "prism"));
  nlohmann::json document = ToJson(builder.Built());
  document.erase("registryFile");
  if (registryFile) document["registryFile"] = nlohmann::json::parse(*registryFile);
  std::ofstream(worldPath) << document.dump(2);
  return worldPath.string();
}

void Touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "";
}

TEST(WorldRegistryFileTest, ANamedFileIsResolvedAgainstTheWorldsFolderAndMustBeReadable) {
  TempFolder folder;
  TempFolder elsewhere;
  const fs::path world = folder.Path() / "pc" / "world.json";
  fs::create_directories(world.parent_path());
  const std::string absolute = (elsewhere.Path() / "shared.store").string();
  struct Case {
    const char* name;
    std::optional<std::string> member;  // raw JSON
    std::optional<fs::path> create;     // a file made before loading
    std::string resolved;               // "" when the world names none
    std::string error;                  // "" when the world loads
  };
  const std::string missing = (world.parent_path() / "nowhere.store").string();
  const std::string folderName = (world.parent_path() / "hive").string();
  const Case cases[] = {
      {"relative", R"("registry.store")", world.parent_path() / "registry.store",
       (world.parent_path() / "registry.store").string(), ""},
      {"relative, in a subfolder", R"("hive/registry.store")",
       world.parent_path() / "hive/registry.store",
       (world.parent_path() / "hive/registry.store").string(), ""},
      {"relative, above the world", R"("../up.store")", world.parent_path() / "../up.store",
       (world.parent_path() / "../up.store").string(), ""},
      {"absolute", "\"" + absolute + "\"", fs::path(absolute), absolute, ""},
      {"left out", std::nullopt, std::nullopt, "", ""},
      {"empty", R"("")", std::nullopt, "", ""},
      {"missing", R"("nowhere.store")", std::nullopt, missing,
       "registry file " + missing + " named by world " + world.string() +
           ": No such file or directory"},
      {"a folder", R"("hive")", world.parent_path() / "hive/registry.store", folderName,
       "registry file " + folderName + " named by world " + world.string() +
           ": not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteWorld(world, c.member);
    if (c.create) Touch(*c.create);
    const WorldFile file(world.string());
    std::string error;
    const auto loaded = file.Load(error);
    EXPECT_EQ(loaded.has_value(), c.error.empty());
    EXPECT_EQ(error, c.error);

    // The card libraries read the same file from the world as the simulation does.
    std::string platformError;
    EXPECT_EQ(platform::WorldRegistryFile(world.string(), platformError), c.resolved);
    const auto described = file.LoadDescription(error);
    ASSERT_TRUE(described) << error;
    if (!c.resolved.empty()) {
      EXPECT_EQ(file.RegistryPath(*described), c.resolved);
    }
    fs::remove_all(world.parent_path() / "hive");
    fs::remove(world.parent_path() / "registry.store");
  }
}

// $SHOWCAST_REGISTRY keeps the last word, so setups that name a registry go on working; without
// it the world's own registry is used, and only a world that names none falls back to the user's.
TEST(WorldRegistryFileTest, TheVariableComesFirstThenTheWorldThenTheUsersOwnFile) {
  TempFolder folder;
  const std::string withKey = WriteWorld(folder.Path() / "with.json", R"("pc.store")");
  const std::string withoutKey = WriteWorld(folder.Path() / "without.json", std::nullopt);
  const std::string absent = (folder.Path() / "absent.json").string();
  const std::string variable = (folder.Path() / "variable.store").string();
  const std::string worlds = (folder.Path() / "pc.store").string();
  const std::string users = (folder.Path() / "state/showcast/registry.json").string();
  const ScopedVariable state("XDG_STATE_HOME", (folder.Path() / "state").string());
  struct Case {
    const char* name;
    std::optional<std::string> registry, world;
    std::string path;  // "" when the choice fails
    bool fromWorld;
    std::string error;
  };
  const Case cases[] = {
      {"variable and a world that names a file", variable, withKey, variable, false, ""},
      {"variable and an unreadable world", variable, absent, variable, false, ""},
      {"empty variable counts as unset", "", withKey, worlds, true, ""},
      {"a world that names a file", std::nullopt, withKey, worlds, true, ""},
      {"a world that names none", std::nullopt, withoutKey, users, false, ""},
      {"no world", std::nullopt, std::nullopt, users, false, ""},
      {"an unreadable world", std::nullopt, absent, "", false,
       "cannot read world " + absent + ": No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScopedVariable registry("SHOWCAST_REGISTRY", c.registry);
    const ScopedVariable world("SHOWCAST_WORLD", c.world);
    std::string error;
    const auto choice = platform::ChooseRegistryFile(error);
    EXPECT_EQ(error, c.error);
    ASSERT_EQ(choice.has_value(), !c.path.empty());
    if (!choice) continue;
    EXPECT_EQ(choice->path, c.path);
    EXPECT_EQ(choice->fromWorld, c.fromWorld);
  }
}

// What the card libraries open with only $SHOWCAST_WORLD set: the world's registry with its
// adapters, or an error naming the missing file, which is never created in its place.
TEST(WorldRegistryFileTest, TheDefaultStoreIsTheWorldsOwnAndIsNeverCreatedForIt) {
  TempFolder folder;
  const ScopedVariable registry("SHOWCAST_REGISTRY", std::nullopt);
  const std::string worldPath = WriteWorld(folder.Path() / "world.json", R"("registry.store")");
  const ScopedVariable world("SHOWCAST_WORLD", worldPath);
  const std::string registryPath = (folder.Path() / "registry.store").string();

  std::string error;
  EXPECT_FALSE(platform::RegistryStore::OpenDefault(error));
  EXPECT_EQ(error, "registry file " + registryPath + " named by world " + worldPath +
                       ": No such file or directory");
  EXPECT_FALSE(fs::exists(registryPath));

  const WorldFile file(worldPath);
  const auto described = file.LoadDescription(error);
  ASSERT_TRUE(described) << error;
  ASSERT_TRUE(file.WriteRegistry(*described, error)) << error;
  error.clear();
  const auto store = platform::RegistryStore::OpenDefault(error);
  ASSERT_TRUE(store) << error;
  const std::string classKey = "HKEY_LOCAL_MACHINE\\" + NetworkClassKey(described->windows);
  EXPECT_EQ(store->SubKeyAt(classKey, 0), "0003");

  // Writing it again would lose what the card libraries stored there since.
  ASSERT_TRUE(store->SetValue(classKey + "\\0003", "Stored", platform::kRegDword,
                              std::vector<std::uint8_t>{1, 0, 0, 0}));
  EXPECT_FALSE(file.WriteRegistry(*described, error));
  EXPECT_EQ(error,
            "registry file " + registryPath + " exists already; remove it to write it again");
  EXPECT_TRUE(store->GetValue(classKey + "\\0003", "Stored"));
}

}  // namespace
}  // namespace showcast::sim
