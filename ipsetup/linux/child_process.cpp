/*
 * Spawns a child with its standard streams on /dev/null, then polls for its end without blocking.
 * A child that ends in time has its wait status translated by Outcome; one that does not gets
 * SIGTERM and, after a grace period, SIGKILL. Each of the two signals is followed by up to 1000 ms
 * of waiting, so a limit of 5000 ms can take about 7 seconds.
 */
#include "ipsetup/linux/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

extern char** environ;

namespace showcast::iplinux {
namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(10);
constexpr int kTerminateGraceMs = 1000;

// Polls for the child's end until `timeoutMs` passes; true with its wait status when it ended.
bool ReapWithin(pid_t pid, int timeoutMs, int& waitStatus) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const pid_t reaped = waitpid(pid, &waitStatus, WNOHANG);
    if (reaped == pid) return true;
    if (reaped < 0 && errno != EINTR) return true;
    // Checked after the poll, so even a limit of 0 looks at the child once.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

ChildOutcome Outcome(int waitStatus) {
  ChildOutcome outcome;
  if (WIFEXITED(waitStatus)) {
    outcome.kind = ChildOutcome::Kind::kExited;
    outcome.exitStatus = WEXITSTATUS(waitStatus);
  } else {
    outcome.kind = ChildOutcome::Kind::kKilledBySignal;
  }
  return outcome;
}

}  // namespace

ChildOutcome RunChild(const std::vector<std::string>& argv, int timeoutMs) {
  ChildOutcome outcome;
  if (argv.empty()) {
    outcome.systemError = EINVAL;
    return outcome;
  }
  std::vector<char*> arguments;
  for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
  // posix_spawn finds the end of the vector by this null. The pointers borrow the strings of argv,
  // which outlive the call.
  arguments.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // There is no PATH search here, so argv[0] has to be a path. The error number is returned, not
  // left in errno.
  const int spawned = posix_spawn(&pid, arguments[0], &actions, nullptr, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    outcome.systemError = spawned;
    return outcome;
  }

  int waitStatus = 0;
  if (ReapWithin(pid, timeoutMs, waitStatus)) return Outcome(waitStatus);
  kill(pid, SIGTERM);
  if (!ReapWithin(pid, kTerminateGraceMs, waitStatus)) {
    kill(pid, SIGKILL);
    ReapWithin(pid, kTerminateGraceMs, waitStatus);
  }
  // Reported even when the child exited during the grace period, so its exit status is not passed
  // on.
  outcome.kind = ChildOutcome::Kind::kKilledByTimeout;
  return outcome;
}

}  // namespace showcast::iplinux
