// Running the DHCP client's program: exit statuses come back, a missing program is an error value,
// and a program that overstays is ended and reaped.
#include "ipsetup/linux/child_process.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>

namespace showcast::iplinux {
namespace {

using Kind = ChildOutcome::Kind;

TEST(ChildProcessTest, ReportsTheExitStatus) {
  EXPECT_EQ(RunChild({"/bin/true"}, 5000).kind, Kind::kExited);
  const ChildOutcome failed = RunChild({"/bin/sh", "-c", "exit 7"}, 5000);
  ASSERT_EQ(failed.kind, Kind::kExited);
  EXPECT_EQ(failed.exitStatus, 7);
}

TEST(ChildProcessTest, PassesArgumentsUninterpreted) {
  // A shell would expand the glob and run the second command; an argument vector must not.
  const ChildOutcome outcome = RunChild({"/usr/bin/test", "*; exit 3", "=", "*; exit 3"}, 5000);
  ASSERT_EQ(outcome.kind, Kind::kExited);
  EXPECT_EQ(outcome.exitStatus, 0);
}

TEST(ChildProcessTest, AMissingProgramIsNotStarted) {
  const ChildOutcome outcome = RunChild({"/nonexistent/dhcp-client"}, 5000);
  EXPECT_EQ(outcome.kind, Kind::kNotStarted);
  EXPECT_EQ(outcome.systemError, ENOENT);
  EXPECT_EQ(RunChild({}, 5000).kind, Kind::kNotStarted);
}

TEST(ChildProcessTest, EndsAndReapsAChildThatOverstays) {
  EXPECT_EQ(RunChild({"/bin/sleep", "60"}, 100).kind, Kind::kKilledByTimeout);
  // Ignoring the polite request to stop must not keep it alive either.
  EXPECT_EQ(RunChild({"/bin/sh", "-c", "trap '' TERM; while :; do :; done"}, 100).kind,
            Kind::kKilledByTimeout);
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "a child was left unreaped";
  EXPECT_EQ(errno, ECHILD);
}

}  // namespace
}  // namespace showcast::iplinux
