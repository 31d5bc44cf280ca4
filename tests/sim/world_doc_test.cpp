// Every example world in docs/world-file.md, used as a new user would: written to a folder, its
// registry written by showcast-world, then listed by showcast-cli and probed by the program's
// start-up with nothing but SHOWCAST_WORLD pointing at it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "showcast/startup/adapter_library.h"
#include "showcast/startup/adapter_probe.h"
#include "sim/world_file.h"
#include "tests/support/command_output.h"

namespace showcast::sim {
namespace {

namespace fs = std::filesystem;

// The fenced blocks marked "json world", in the order the document gives them.
std::vector<std::string> ExampleWorlds(const std::string& markdown) {
  std::vector<std::string> blocks;
  std::istringstream lines(markdown);
  std::string line;
  std::string* block = nullptr;
  while (std::getline(lines, line)) {
    if (block == nullptr) {
      if (line == "```json world") block = &blocks.emplace_back();
    } else if (line == "```") {
      block = nullptr;
    } else {
      *block += line + "\n";
    }
  }
  return blocks;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct FamilyFacts {
  std::int32_t code;  // what libIpSetup reports and the probe is given
  const char* name;   // as showcast-cli names it
};

FamilyFacts FactsOf(WindowsFamily family) {
  switch (family) {
    case WindowsFamily::kWin9x:
      return {app::kWindows9x, "Windows 95/98"};
    case WindowsFamily::kWinMe:
      return {app::kWindowsMe, "Windows ME"};
    case WindowsFamily::kWin2000:
      return {app::kWindows2000, "Windows 2000"};
    case WindowsFamily::kWinXp:
      break;
  }
  return {app::kWindowsXp, "Windows XP (the NT family)"};
}

std::int32_t AdapterKindOf(const std::string& cardKind) {
  if (cardKind == "atmel") return app::kAtmelAdapter;
  if (cardKind == "orinoco") return app::kOrinocoAdapter;
  return app::kPrismOrXpAdapter;
}

class WorldDocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "showcast-world-doc-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    fs::create_directories(folder_ / "empty-home");
    // The card libraries are offered from one folder, as an installation keeps them.
    fs::create_directories(folder_ / "lib");
    for (const char* library : {PRISMCARD_LIBRARY_PATH, WZCCARD_LIBRARY_PATH,
                                KESTRELCARD_LIBRARY_PATH, ORINOCOCARD_LIBRARY_PATH}) {
      fs::create_symlink(library, folder_ / "lib" / fs::path(library).filename());
    }
    examples_ = ExampleWorlds(ReadText(WORLD_FILE_DOC));
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Runs a tool with SHOWCAST_WORLD set and no registry of the user's to fall back on.
  testing::ToolRun Run(const std::string& world, const std::string& command) const {
    const std::string home = (folder_ / "empty-home").string();
    return testing::RunCommand("env -u SHOWCAST_REGISTRY HOME='" + home + "' XDG_STATE_HOME='" +
                               home + "' SHOWCAST_WORLD='" + world + "' " + command);
  }

  // Runs the start-up probe with only `worldPath` to go by and ends the process: 0 when it kept
  // the library of `adapterKind` open on the adapter of `serviceName`, else the step that failed.
  [[noreturn]] void ProbeAlone(const std::string& worldPath, std::int32_t familyCode,
                               std::int32_t adapterKind, const std::string& serviceName) const {
    const std::string home = (folder_ / "empty-home").string();
    ::unsetenv("SHOWCAST_REGISTRY");
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_STATE_HOME", home.c_str(), 1);
    ::setenv("SHOWCAST_WORLD", worldPath.c_str(), 1);
    // The card libraries find the NDIS request library beside themselves once installed; here
    // it is loaded first and found by name.
    if (::dlopen(NDISREQUEST_LIBRARY_PATH, RTLD_NOW | RTLD_GLOBAL) == nullptr) {
      std::fprintf(stderr, "%s\n", ::dlerror());
      std::_Exit(2);
    }
    app::AdapterLibrary library;
    library.SetDirectory((folder_ / "lib").string());
    app::ProbeHost host;
    host.showCaution = [](const std::string&) {};
    host.forceHighSpeedMode = [] {};
    host.waitPumping = [](int) {};
    host.networkCards = [] { return std::vector<ipsetup::NicInfoRecord>{}; };
    app::AdapterState state;
    if (auto fatal = app::ProbeAdapter(familyCode, library, host, state)) {
      std::fprintf(stderr, "%s\n", fatal->c_str());
      std::_Exit(3);
    }
    if (!state.adapterPresent) std::_Exit(4);
    if (state.adapterKind != adapterKind) std::_Exit(5);
    if (serviceName != state.descriptor.serviceName) {
      std::fprintf(stderr, "opened %s\n", state.descriptor.serviceName);
      std::_Exit(6);
    }
    std::_Exit(0);
  }

  fs::path folder_;
  std::vector<std::string> examples_;
};

// The document shows every family and every card kind at least once.
TEST_F(WorldDocTest, ExamplesCoverEveryFamilyAndCardKind) {
  std::set<WindowsFamily> families;
  std::set<std::string> kinds;
  for (const std::string& text : examples_) {
    std::string error;
    const auto world = WorldFromJson(nlohmann::json::parse(text, nullptr, false), error);
    ASSERT_TRUE(world) << error << "\n" << text;
    families.insert(world->windows.family);
    for (const auto& adapter : world->adapters) {
      if (adapter.card) kinds.insert(adapter.card->kind);
    }
  }
  EXPECT_EQ(families, (std::set<WindowsFamily>{WindowsFamily::kWin9x, WindowsFamily::kWinMe,
                                               WindowsFamily::kWin2000, WindowsFamily::kWinXp}));
  EXPECT_EQ(kinds, (std::set<std::string>{"prism", "standard", "orinoco", "atmel"}));
}

TEST_F(WorldDocTest, EachExampleGivesTheSimulatedPcWithOnlyItsWorldSet) {
  ASSERT_FALSE(examples_.empty()) << "no ```json world blocks in " << WORLD_FILE_DOC;
  for (std::size_t i = 0; i < examples_.size(); ++i) {
    SCOPED_TRACE("example " + std::to_string(i + 1));
    const fs::path pc = folder_ / ("pc" + std::to_string(i + 1));
    fs::create_directories(pc);
    const std::string worldPath = (pc / "world.json").string();
    std::ofstream(worldPath) << examples_[i];
    const WorldFile file(worldPath);
    std::string error;
    auto described = file.LoadDescription(error);
    ASSERT_TRUE(described) << error;
    const std::string registryPath = file.RegistryPath(*described);
    const NetworkAdapter* card = WirelessAdapter(*described);
    ASSERT_NE(card, nullptr);
    const FamilyFacts family = FactsOf(described->windows.family);

    // Before its registry exists the world is refused, naming the file.
    testing::ToolRun run = Run(worldPath, SHOWCAST_CLI_PATH " adapters");
    EXPECT_EQ(run.exitCode, 1) << run.out;
    EXPECT_EQ(run.out, "reading the system family failed: SHOWCAST_WORLD: registry file " +
                           registryPath + " named by world " + worldPath +
                           ": No such file or directory\n");

    run = Run(worldPath, SHOWCAST_WORLD_PATH " registry");
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(run.out, "wrote " + registryPath + "\n");
    ASSERT_TRUE(file.Load(error)) << error;

    run = Run(worldPath, SHOWCAST_CLI_PATH " adapters");
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_NE(run.out.find("system: " + std::string(family.name) + " (code " +
                           std::to_string(family.code) + ")"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("\n" + MacText(card->mac) + "  "), std::string::npos) << run.out;

    // The program's start-up, in a process of its own as the program is: the card library of
    // the card's kind finds the card through the world's registry alone.
    EXPECT_EXIT(
        ProbeAlone(worldPath, family.code, AdapterKindOf(card->card->kind), card->serviceName),
        ::testing::ExitedWithCode(0), "");
  }
}

// A registry already there keeps what the card libraries stored in it.
TEST_F(WorldDocTest, AnExistingRegistryIsNeverWrittenAgain) {
  ASSERT_FALSE(examples_.empty());
  const std::string worldPath = (folder_ / "world.json").string();
  std::ofstream(worldPath) << examples_.front();
  ASSERT_EQ(Run(worldPath, SHOWCAST_WORLD_PATH " registry").exitCode, 0);
  const std::string registryPath = (folder_ / "registry.store").string();
  std::ofstream(registryPath, std::ios::app) << " ";
  const std::string before = ReadText(registryPath);

  const testing::ToolRun run = Run(worldPath, SHOWCAST_WORLD_PATH " registry");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "showcast-world: registry file " + registryPath +
                         " exists already; remove it to write it again\n");
  EXPECT_EQ(ReadText(registryPath), before);
}

}  // namespace
}  // namespace showcast::sim
