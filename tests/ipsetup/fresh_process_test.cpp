// The version code and the configuration session's opened flag last for the whole process, so
// every case here runs in a fresh child process with its own world.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "ipsetup/nic_records.h"
#include "tests/ipsetup/ipsetup_library.h"
#include "tests/sim/world_env.h"
#include "tests/support/no_network_manager.h"

namespace showcast::testing {
namespace {

struct VersionCase {
  sim::WindowsFamily family;
  std::int32_t major;
  std::int32_t minor;
  std::int32_t expectedCode;
};

// The child's exit status: the version code, or 100 + the failing step.
int VersionCodeInChild(const VersionCase& c) {
  sim::WorldBuilder builder;
  builder.Family(c.family).Version(c.major, c.minor);
  if (WriteProcessWorld(builder).empty()) return 101;
  const IpSetupLibrary& nic = IpSetup();
  if (nic.GetWindowsVersion == nullptr) return 102;
  std::int32_t code = -1;
  if (nic.GetWindowsVersion(&code) != 1 || nic.GetNicErrorCode() != 1) return 103;
  return code;
}

// Runs `body` in a child process and returns its exit status.
template <typename Body>
int InChild(Body body) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(body());
  int status = 0;
  if (child == -1 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

class VersionCodeTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionCodeTest, FollowsTheReportedVersionNumbers) {
  EXPECT_EQ(InChild([] { return VersionCodeInChild(GetParam()); }), GetParam().expectedCode);
}

INSTANTIATE_TEST_SUITE_P(
    Systems, VersionCodeTest,
    ::testing::Values(VersionCase{sim::WindowsFamily::kWin9x, 4, 0, NIC_VERSION_WIN9X},
                      VersionCase{sim::WindowsFamily::kWin9x, 4, 10, NIC_VERSION_WIN9X},
                      VersionCase{sim::WindowsFamily::kWinMe, 4, 90, NIC_VERSION_WINME},
                      VersionCase{sim::WindowsFamily::kWin2000, 5, 0, NIC_VERSION_WIN2000},
                      VersionCase{sim::WindowsFamily::kWinXp, 5, 1, NIC_VERSION_WINXP},
                      VersionCase{sim::WindowsFamily::kWin2000, 5, 2, NIC_VERSION_WIN2000},
                      VersionCase{sim::WindowsFamily::kWinXp, 6, 1, NIC_VERSION_WINXP}));

// The session checks in their order: never opened, opened but closed, open without a selection,
// and reopened after a closed selection.
// The exit status is 0, or the number of the first step that gave another code.
int SessionChecksInChild() {
  sim::WorldBuilder builder;
  builder.Family(sim::WindowsFamily::kWinXp)
      .Adapter(sim::MakeWiredAdapter("0001", "E100B", "Intel PRO/100", {0, 0x90, 0xD1, 1, 2, 3}));
  if (WriteProcessWorld(builder).empty()) return 100;
  const IpSetupLibrary& nic = IpSetup();
  if (nic.EnableDHCP == nullptr) return 101;
  struct Step {
    std::int32_t (*call)(const IpSetupLibrary&);
    std::int32_t result;
    std::int32_t code;
  };
  static constexpr Step kSteps[] = {
      {[](const IpSetupLibrary& l) { return l.EnableDHCP(); }, 0, 516},
      {[](const IpSetupLibrary& l) { return l.SpecifyNicAdapter("0090D1010203"); }, 0, 516},
      {[](const IpSetupLibrary& l) { return l.CloseConfigMgr(); }, 0, 516},
      {[](const IpSetupLibrary& l) { return l.OpenConfigMgr(); }, 1, 1},
      {[](const IpSetupLibrary& l) { return l.OpenConfigMgr(); }, 1, 1},
      {[](const IpSetupLibrary& l) { return l.EnableStaticIP("10.1.1.1", "255.0.0.0"); }, 0, 527},
      {[](const IpSetupLibrary& l) { return l.SetGateways("10.1.1.254"); }, 0, 527},
      {[](const IpSetupLibrary& l) { return l.CloseConfigMgr(); }, 1, 1},
      {[](const IpSetupLibrary& l) { return l.EnableDHCP(); }, 0, 517},
      {[](const IpSetupLibrary& l) { return l.SpecifyNicAdapter("0090D1010203"); }, 0, 517},
      // The selected flag outlives a closed session; the released adapter refuses the methods.
      {[](const IpSetupLibrary& l) { return l.OpenConfigMgr(); }, 1, 1},
      {[](const IpSetupLibrary& l) { return l.SpecifyNicAdapter("0090D1010203"); }, 1, 1},
      {[](const IpSetupLibrary& l) { return l.CloseConfigMgr(); }, 1, 1},
      {[](const IpSetupLibrary& l) { return l.OpenConfigMgr(); }, 1, 1},
      {[](const IpSetupLibrary& l) { return l.EnableStaticIP("10.1.1.1", "255.0.0.0"); }, 0, 522},
      {[](const IpSetupLibrary& l) { return l.SetGateways("10.1.1.254"); }, 0, 522},
      {[](const IpSetupLibrary& l) { return l.EnableDHCP(); }, 0, 523},
  };
  for (std::size_t i = 0; i < std::size(kSteps); ++i) {
    const std::int32_t result = kSteps[i].call(nic);
    if (result != kSteps[i].result || nic.GetNicErrorCode() != kSteps[i].code) {
      return static_cast<int>(i) + 1;
    }
  }
  return 0;
}

// Without a world the library runs on this Linux system, which it reports as the NT family's
// Windows XP; its adapter list is readable, even when it holds no adapter.
int LinuxVersionCodeInChild() {
  ::unsetenv("SHOWCAST_WORLD");
  HideNetworkManager();
  const IpSetupLibrary& nic = IpSetup();
  if (nic.GetWindowsVersion == nullptr) return 101;
  std::int32_t code = -1;
  if (nic.GetWindowsVersion(&code) != 1) return 102;
  ipsetup::NicInfoRecord records[64];
  std::uint32_t count = 0;
  const std::int32_t listed = nic.GetNicIPAddressInfo(records, 64, &count);
  if (listed != 1 && nic.GetNicErrorCode() != 257) return 103;
  return code;
}

TEST(LinuxSystemTest, ReportsWindowsXp) {
  EXPECT_EQ(InChild(LinuxVersionCodeInChild), NIC_VERSION_WINXP);
}

TEST(ConfigurationSessionTest, ChecksNeverOpenedThenNotConnectedThenNoSelection) {
  EXPECT_EQ(InChild(SessionChecksInChild), 0) << "the step numbered by the status failed";
}

}  // namespace
}  // namespace showcast::testing
