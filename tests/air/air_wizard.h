// Test helper: `showcast-cli wizard` on the PC of an air world of the test's own, typed into line
// by line with a look at the PC between phases, and the ways a test reads where the PC, its card
// and the gateways are. Needs root; the fixture skips itself otherwise.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/air/air_run.h"

namespace showcast::sim::air::testing_air {

// Typed after a phase's own lines; once the wizard echoes it, the lines before it have all run.
inline constexpr const char* kDoneMarker = "wait 1";

// The flow's own waits stay as they are; only the libraries' bounds are cut to what a link
// between namespaces needs.
inline constexpr const char* kWizardEnvironment =
    "SHOWCAST_SCREEN=virtual:demo SHOWCAST_PING_TIMEOUT_MS=300 "
    "SHOWCAST_FREE_ADDRESS_TIMEOUT_MS=1500 SHOWCAST_SETTINGS_TIMEOUT_MS=1500 "
    "SHOWCAST_DHCP_TIMEOUT_MS=8000";

inline std::string Replaced(std::string text, const std::string& placeholder,
                            const std::string& value) {
  for (auto at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
  return text;
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline bool HasLine(const std::string& text, const std::string& wanted) {
  for (const std::string& line : Lines(text)) {
    if (line == wanted) return true;
  }
  return false;
}

inline bool HasLineMatching(const std::string& text, const std::string& pattern) {
  const std::regex wanted(pattern);
  for (const std::string& line : Lines(text)) {
    if (std::regex_match(line, wanted)) return true;
  }
  return false;
}

// The screen the wizard showed last.
inline std::string LastScreen(const std::string& out) {
  std::string screen;
  for (const std::string& line : Lines(out)) {
    if (line.rfind("screen: ", 0) == 0) screen = line.substr(8);
  }
  return screen;
}

inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// How a wizard run is started and ended: the options after "wizard", more environment
// ("NAME=VALUE ..."), and the line that ends it once the phases have run (none: the input just
// closes, which quits too); or, in its place, a signal sent to it then, as the desktop or a
// user's kill would (SIGKILL: the run dies as in a crash).
struct WizardRunOptions {
  std::string arguments;
  std::string environment;
  std::string lastLine = "quit";
  int endSignal = 0;
};

// A shell command started with its standard input on a pipe, so that its process id is known:
// the command replaces the shell (exec), and `showcast-air exec` and `env` replace themselves in
// turn, so the id is the wizard's own.
class PipedCommand {
 public:
  explicit PipedCommand(const std::string& command) {
    const std::string shell = "exec " + command;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(ends[0], STDIN_FILENO);
      execl("/bin/sh", "sh", "-c", shell.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(ends[0]);
    if (pid_ < 0) {
      close(ends[1]);
      return;
    }
    input_ = fdopen(ends[1], "w");
  }
  ~PipedCommand() {
    CloseInput();
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  PipedCommand(const PipedCommand&) = delete;
  PipedCommand& operator=(const PipedCommand&) = delete;

  bool Started() const { return input_ != nullptr; }
  void Write(const std::string& line) {
    if (input_ == nullptr) return;
    std::fprintf(input_, "%s\n", line.c_str());
    std::fflush(input_);
  }
  void Signal(int signalNumber) const { kill(pid_, signalNumber); }
  void CloseInput() {
    if (input_ != nullptr) std::fclose(input_);
    input_ = nullptr;
  }
  // Waits for the command's end, for at most `limit`, then kills it; its exit code, -1 when it
  // did not exit by itself.
  int Finish(std::chrono::seconds limit) {
    CloseInput();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the wizard did not end within " << limit.count() << " s";
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  FILE* input_ = nullptr;
  bool reaped_ = false;
};

// An air world made from the test's world file, its registry written, brought up before the test.
class AirWizardTest : public AirTest {
 protected:
  AirWizardTest(std::string letter, std::string world, std::string wirelessMac)
      : AirTest(std::move(letter), std::move(world)), wirelessMac_(std::move(wirelessMac)) {}

  void SetUp() override {
    AirTest::SetUp();
    if (IsSkipped()) return;
    std::string error;
    const WorldFile file(world_);
    const auto described = file.LoadDescription(error);
    ASSERT_TRUE(described && file.WriteRegistry(*described, error)) << error;
    const auto up = run_->Air("up " + Quote(world_));
    ASSERT_EQ(up.exitCode, 0) << up.out;
  }

  // Lines typed into the wizard, and a look at the PC once they have all run.
  struct Phase {
    std::vector<std::string> lines;
    std::function<void()> check;
  };

  testing::ToolRun Wizard(const std::string& name, const std::vector<std::string>& lines,
                          const std::function<void()>& afterLines = {}) {
    return Wizard(name, std::vector<Phase>{{lines, afterLines}});
  }

  // Runs the wizard on the PC, typing each phase's lines into it; once they have run (or the
  // wizard has ended), the phase's check looks at the PC. Then the last line (quit by default)
  // leaves and puts the PC back, or the end signal ends the run. The run's output goes to the
  // test's log.
  testing::ToolRun Wizard(const std::string& name, const std::vector<Phase>& phases,
                          const WizardRunOptions& options = {}) {
    const std::filesystem::path output = run_->dir() / (name + ".out");
    const std::string command =
        run_->InPcCommand(std::string("env ") + kWizardEnvironment + " " + options.environment +
                          " SHOWCAST_RESTORE_JOURNAL=" + Quote(JournalPath().string()) + " " +
                          SHOWCAST_CLI + " wizard " + options.arguments) +
        " > " + Quote(output.string()) + " 2>&1";
    PipedCommand wizard(command);
    if (!wizard.Started()) {
      ADD_FAILURE() << "cannot start the wizard";
      return {-1, ""};
    }
    const std::string marker = std::string("command: ") + kDoneMarker + "\n";
    std::size_t markersSeen = 0;
    for (const Phase& phase : phases) {
      for (const std::string& line : phase.lines) wizard.Write(line);
      wizard.Write(kDoneMarker);
      ++markersSeen;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
      for (;;) {
        const std::string out = ReadText(output);
        std::size_t seen = 0;
        for (auto at = out.find(marker); at != std::string::npos; at = out.find(marker, at + 1)) {
          ++seen;
        }
        if (seen >= markersSeen || out.find("run: ended") != std::string::npos ||
            std::chrono::steady_clock::now() > deadline) {
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      if (phase.check) phase.check();
    }
    if (options.endSignal != 0) {
      wizard.Signal(options.endSignal);
    } else if (!options.lastLine.empty()) {
      wizard.Write(options.lastLine);
    }
    const int exitCode = wizard.Finish(std::chrono::seconds(180));
    testing::ToolRun run{exitCode, ReadText(output)};
    std::printf("--- wizard %s (exit %d)\n%s", name.c_str(), run.exitCode, run.out.c_str());
    return run;
  }

  // Where the wizard keeps its restore journal.
  std::filesystem::path JournalPath() const { return run_->dir() / "restore-journal.json"; }

  // Where everything sits now, also into the test's log.
  std::string Status() {
    std::string status = run_->Air("status").out;
    std::printf("--- status\n%s", status.c_str());
    return status;
  }

  // `showcast-air status` once one of its lines matches `pattern`, or as it is after 30 s; also
  // into the test's log. For what the PC's DHCP client or the wireless service does after the
  // program has gone.
  std::string StatusOnceMatching(const std::string& pattern) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string status = run_->Air("status").out;
    while (!HasLineMatching(status, pattern) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      status = run_->Air("status").out;
    }
    std::printf("--- status after leaving\n%s", status.c_str());
    return status;
  }

  // The PC's wireless adapter as `showcast-air status` shows it, after "wireless: ".
  std::string AdapterLine(const std::string& where) {
    return "adapter " + wireless_ + " " + wirelessMac_ + " wireless: " + where;
  }

  // A lease for the PC's card from the network it is on, as the user's DHCP client took it.
  void TakeLease() {
    const auto dhcp = run_->InPc(std::string("env SHOWCAST_DHCP_TIMEOUT_MS=20000 ") + SHOWCAST_CLI +
                                 " adapter --mac " + wirelessMac_ + " --dhcp");
    ASSERT_EQ(dhcp.exitCode, 0) << dhcp.out << Status();
  }

  // A fixed address, with a default gateway where one is given, as an office sets a PC up.
  void FixAddress(const std::string& address, const std::string& router = "") {
    const auto fixed = run_->InPc(std::string(SHOWCAST_CLI) + " adapter --mac " + wirelessMac_ +
                                  " --address " + address + " --mask 255.255.255.0" +
                                  (router.empty() ? "" : " --gateway " + router));
    ASSERT_EQ(fixed.exitCode, 0) << fixed.out;
  }

  WirelessCard Card() {
    std::string error;
    auto world = WorldFile(world_).Load(error);
    EXPECT_TRUE(world) << error;
    return world ? *WirelessAdapter(*world)->card : WirelessCard{};
  }

  nlohmann::json GatewayEntry(std::size_t index = 0) {
    std::string error;
    auto world = WorldFile(world_).Load(error);
    EXPECT_TRUE(world) << error;
    return world ? world->others["air"]["gateways"][index] : nlohmann::json();
  }

  // The card's configuration and association; what its last scan heard may change.
  static void ExpectSameCard(WirelessCard before, WirelessCard after) {
    before.settings.erase("scanResults");
    after.settings.erase("scanResults");
    EXPECT_EQ(after.settings, before.settings);
    EXPECT_EQ(MacText(after.association.bssid), MacText(before.association.bssid));
    EXPECT_EQ(after.association.linkState, before.association.linkState);
  }

  std::string wirelessMac_;
};

}  // namespace showcast::sim::air::testing_air
