// Test helper: one air world for one test, with a prefix, folder and world file of its own, and
// the ways a test talks to it. Whatever the test's end, `down` runs when the run goes.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "sim/air/air_network.h"
#include "sim/world_file.h"
#include "tests/support/command_output.h"

namespace showcast::sim::air::testing_air {

inline std::string Quote(const std::string& text) {
  return "'" + text + "'";
}

// Why this machine cannot make an air world, or empty when it can.
inline std::string UnavailableReason() {
  if (geteuid() != 0) return "needs root for network namespaces";
  for (const char* tool : {"ip", "dnsmasq", "dhcpcd"}) {
    if (showcast::testing::RunCommand(std::string("command -v ") + tool).exitCode != 0) {
      return std::string(tool) + " is not installed";
    }
  }
  return {};
}

class AirRun {
 public:
  // `world` with "@WIRELESS@" standing for the wireless adapter's name, which is the run's own,
  // as a PC's adapter may be named anything. `letter` starts the namespaces' prefix.
  AirRun(const std::string& letter, std::string world)
      : prefix_(letter + std::to_string(getpid() % 100000)),
        dir_(std::filesystem::temp_directory_path() / ("air-" + prefix_)),
        wireless_("wl" + prefix_) {
    std::filesystem::create_directories(dir_);
    world_ = (dir_ / "world.json").string();
    if (const auto at = world.find("@WIRELESS@"); at != std::string::npos) {
      world.replace(at, 10, wireless_);
    }
    std::ofstream(world_) << world;
    common_ = " --prefix " + prefix_ + " --state-dir " + Quote((dir_ / "state").string());
  }
  ~AirRun() {
    showcast::testing::RunCommand(std::string(SHOWCAST_AIR) + " down" + common_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  AirRun(const AirRun&) = delete;
  AirRun& operator=(const AirRun&) = delete;

  // showcast-air with the run's prefix and state folder.
  showcast::testing::ToolRun Air(const std::string& arguments) const {
    return showcast::testing::RunCommand(std::string(SHOWCAST_AIR) + " " + arguments + common_);
  }
  // The shell command that runs `command` inside the PC's namespace.
  std::string InPcCommand(const std::string& command) const {
    return std::string(SHOWCAST_AIR) + " exec" + common_ + " -- " + command;
  }
  // A command line inside the PC's namespace.
  showcast::testing::ToolRun InPc(const std::string& command) const {
    return showcast::testing::RunCommand(InPcCommand(command));
  }
  // showcast-cli inside the PC's namespace.
  showcast::testing::ToolRun Cli(const std::string& arguments) const {
    return InPc("env SHOWCAST_REGISTRY=" + Quote((dir_ / "registry.json").string()) +
                " SHOWCAST_DHCP_TIMEOUT_MS=8000 " + SHOWCAST_CLI + " " + arguments);
  }
  // showcast-cli inside the PC's namespace until its output holds `text`, for at most 30 s.
  showcast::testing::ToolRun CliUntil(const std::string& arguments, const std::string& text) const {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    showcast::testing::ToolRun run = Cli(arguments);
    while (run.out.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(250ms);
      run = Cli(arguments);
    }
    return run;
  }

  const std::string& prefix() const { return prefix_; }
  const std::filesystem::path& dir() const { return dir_; }
  const std::string& world() const { return world_; }
  const std::string& wireless() const { return wireless_; }
  std::string airNetns() const { return prefix_ + "-air"; }

 private:
  std::string prefix_;
  std::filesystem::path dir_;
  std::string wireless_;
  std::string world_;
  std::string common_;
};

// A test with an air world of its own, skipped where none can be made; the world is down and
// its namespaces gone when the test ends.
class AirTest : public ::testing::Test {
 protected:
  AirTest(std::string letter, std::string world)
      : letter_(std::move(letter)), worldText_(std::move(world)) {}

  void SetUp() override {
    if (const std::string reason = UnavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
    run_.emplace(letter_, worldText_);
    prefix_ = run_->prefix();
    world_ = run_->world();
    wireless_ = run_->wireless();
  }

  void TearDown() override {
    if (!run_) return;
    BeforeDown();
    run_.reset();
    EXPECT_TRUE(NamespacesWithPrefix(prefix_).empty());
  }

  // What the test made beside the air world, removed before the world goes.
  virtual void BeforeDown() {}

  std::optional<AirRun> run_;
  std::string prefix_;
  std::string world_;
  std::string wireless_;  // the wireless adapter's name, its interface's name

 private:
  std::string letter_;
  std::string worldText_;
};

}  // namespace showcast::sim::air::testing_air
