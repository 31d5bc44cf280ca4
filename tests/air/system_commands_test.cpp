// Starting the air world's programs and waiting, with a bound, for them to say they are ready;
// shell scripts stand in for the gateway emulator. Needs no root.
#include "sim/air/system_commands.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/case_names.h"

namespace showcast::sim::air {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using showcast::testing::CaseName;
using showcast::testing::PrintTo;

struct ReadyCase {
  const char* name;
  const char* script;  // run by sh; writes its pid to the file named by $1
  bool ready;
  std::string reason;     // a part of the error
  std::string logQuoted;  // a part of the error from the program's log
};

class AwaitingReady : public ::testing::TestWithParam<ReadyCase> {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("air-commands-" + std::string(GetParam().name));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  pid_t ScriptPid() const {
    std::ifstream in(dir_ / "pid");
    pid_t pid = -1;
    in >> pid;
    return pid;
  }

  fs::path dir_;
};

// A program that dies at start or gives up its descriptor is reported at once, with the end of
// its log; one that never gets ready is stopped at the bound; none is left running.
TEST_P(AwaitingReady, ReportsReadinessOrWhyNot) {
  const ReadyCase& c = GetParam();
  const std::string log = (dir_ / "program.log").string();
  const int timeoutMs = c.reason.find("within") != std::string::npos ? 300 : 60'000;
  std::string error;
  const auto start = Clock::now();
  const pid_t pid = StartAwaitingReady(
      {"sh", "-c", std::string("echo $$ > \"$1\"; ") + c.script, "sh", (dir_ / "pid").string()},
      log, timeoutMs, error);
  const auto took = Clock::now() - start;
  const pid_t script = ScriptPid();
  ASSERT_GT(script, 0) << error;
  if (c.ready) {
    EXPECT_EQ(pid, script) << error;
    EXPECT_EQ(kill(script, 0), 0) << "still running";
    StopProcess(script);
    return;
  }
  EXPECT_EQ(pid, -1);
  EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  EXPECT_NE(error.find(c.logQuoted), std::string::npos) << error;
  EXPECT_LT(took, std::chrono::milliseconds(timeoutMs / 2 + 5000)) << "reported before the bound";
  EXPECT_TRUE(kill(script, 0) != 0 && errno == ESRCH) << "stopped and reaped";
}

INSTANTIATE_TEST_SUITE_P(
    Air, AwaitingReady,
    ::testing::Values(
        ReadyCase{"LineOnTheDescriptor", "echo ready >&3; exec sleep 30", true, "", ""},
        ReadyCase{"ExitsAtStart", "echo 'cannot bind the session socket' >&2; exit 1", false,
                  "ended before it was ready, exit status 1", "cannot bind the session socket"},
        ReadyCase{"KilledAtStart", "echo starting; kill -9 $$", false, "killed by signal 9",
                  "starting"},
        ReadyCase{"ClosesTheDescriptorAndRuns", "echo busy; exec 3>&-; exec sleep 30", false,
                  "closed its ready descriptor without being ready", "busy"},
        ReadyCase{"NeverReady", "echo waiting; exec sleep 30", false, "not ready within 300 ms",
                  "waiting"}),
    CaseName);

TEST(StartAwaitingReady, AProgramThatCannotStartIsNamed) {
  std::string error;
  EXPECT_EQ(
      StartAwaitingReady({"/nonexistent/krv20-gateway"},
                         (fs::path(::testing::TempDir()) / "missing.log").string(), 1000, error),
      -1);
  EXPECT_NE(error.find("cannot start /nonexistent/krv20-gateway"), std::string::npos) << error;
}

}  // namespace
}  // namespace showcast::sim::air
