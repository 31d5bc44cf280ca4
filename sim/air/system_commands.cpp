#include "sim/air/system_commands.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <fstream>
#include <thread>

extern char** environ;

namespace showcast::sim::air {
namespace {

using Clock = std::chrono::steady_clock;

// How long a program that closed its ready pipe is given to end, and how much of its log tells why.
constexpr int kEndGraceMs = 1000;
constexpr std::size_t kLogLinesQuoted = 5;

// The pointers borrow the strings' memory, so the argument list must outlive the result and stay
// unchanged. The closing null marks the end of the list for the spawned program.
std::vector<char*> ArgvOf(const std::vector<std::string>& argv) {
  std::vector<char*> pointers;
  for (const std::string& argument : argv) pointers.push_back(const_cast<char*>(argument.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// Waiting comes first because a child that has ended still answers signals until it is reaped. A
// result of 0 means a child that is still running.
bool Gone(pid_t pid) {
  int status = 0;
  const pid_t reaped = waitpid(pid, &status, WNOHANG);
  if (reaped == pid) return true;
  // Not our child (a daemon found by its pid file): it is gone when no signal reaches it.
  return reaped < 0 && kill(pid, 0) != 0 && errno == ESRCH;
}

// Starts argv[0] in a session of its own, input from /dev/null, output appended to `logPath`,
// and `passFd` (when not -1) as kReadyFd.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& logPath, int passFd,
            std::string& error) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // First, so that the opens below cannot take the descriptor it moves to. The pipe is
  // close-on-exec; the moved copy is not (nor, under POSIX, one already at kReadyFd).
  if (passFd >= 0) posix_spawn_file_actions_adddup2(&actions, passFd, kReadyFd);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A session of its own: a terminal's Ctrl-C meant for the caller does not reach it.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  auto pointers = ArgvOf(argv);
  const int spawned =
      posix_spawnp(&pid, argv[0].c_str(), &actions, &attributes, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) {
    error = "cannot start " + argv[0] + ": " + std::strerror(spawned);
    return -1;
  }
  return pid;
}

enum class ReadyOutcome { kReady, kEnded, kTimedOut };

// Reads the ready pipe until a whole line, its end, or the deadline.
ReadyOutcome AwaitReadyLine(int readEnd, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return ReadyOutcome::kTimedOut;
    pollfd readable{readEnd, POLLIN, 0};
    const int polled = poll(&readable, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled == 0) return ReadyOutcome::kTimedOut;
    if (polled < 0) return ReadyOutcome::kEnded;
    char buffer[64];
    const ssize_t n = read(readEnd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return ReadyOutcome::kEnded;
    if (std::memchr(buffer, '\n', static_cast<std::size_t>(n)) != nullptr) {
      return ReadyOutcome::kReady;
    }
  }
}

// What became of a program that gave up its ready pipe unready; one still running is stopped.
std::string HowItEnded(pid_t pid) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(kEndGraceMs);
  int status = 0;
  while (Clock::now() < deadline) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      if (WIFEXITED(status)) {
        return "ended before it was ready, exit status " + std::to_string(WEXITSTATUS(status));
      }
      return "ended before it was ready, killed by signal " + std::to_string(WTERMSIG(status));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  StopProcess(pid);
  return "closed its ready descriptor without being ready";
}

// The last `count` lines of the file at `path`; empty when it cannot be read.
std::string LastLines(const std::string& path, std::size_t count) {
  std::ifstream in(path);
  std::deque<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
    if (lines.size() > count) lines.pop_front();
  }
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

}  // namespace

CommandResult RunCommand(const std::vector<std::string>& argv, int timeoutMs) {
  CommandResult result;
  int pipeFds[2];
  // Close-on-exec keeps the pipe's own descriptors out of the program; the copies made onto its
  // stdout and stderr do not carry that flag.
  if (argv.empty() || pipe2(pipeFds, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  auto pointers = ArgvOf(argv);
  const int spawned =
      posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its writing end, or the read below would not see the end of the
  // output.
  close(pipeFds[1]);
  // posix_spawnp returns the error number itself and does not report it through errno.
  if (spawned != 0) {
    close(pipeFds[0]);
    result.output = argv[0] + ": " + std::strerror(spawned);
    return result;
  }
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  bool timedOut = false;
  for (;;) {
    // The limit covers the whole run: each round waits just for what is left, so steady output
    // does not extend it.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd readable{pipeFds[0], POLLIN, 0};
    const int ready = poll(&readable, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      timedOut = ready == 0;
      break;
    }
    char buffer[4096];
    const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // Zero means that every holder of the writing end has closed it, usually because the command
    // ended.
    if (n <= 0) break;
    result.output.append(buffer, static_cast<std::size_t>(n));
  }
  close(pipeFds[0]);
  // A command that ran out of time is killed before the wait, which then reaps it so that no
  // zombie stays behind.
  if (timedOut) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.ok = !timedOut && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (timedOut)
    result.output += argv[0] + ": no answer within " + std::to_string(timeoutMs) + " ms";
  return result;
}

pid_t StartBackground(const std::vector<std::string>& argv, const std::string& logPath,
                      std::string& error) {
  return Spawn(argv, logPath, -1, error);
}

pid_t StartAwaitingReady(const std::vector<std::string>& argv, const std::string& logPath,
                         int timeoutMs, std::string& error) {
  int readyPipe[2];
  if (pipe2(readyPipe, O_CLOEXEC) != 0) {
    error = std::string("cannot make the ready pipe: ") + std::strerror(errno);
    return -1;
  }
  const int readEnd = readyPipe[0];
  const pid_t pid = Spawn(argv, logPath, readyPipe[1], error);
  // From here only the program holds the write end, so the pipe ends when the program does.
  close(readyPipe[1]);
  if (pid < 0) {
    close(readEnd);
    return -1;
  }
  const ReadyOutcome outcome = AwaitReadyLine(readEnd, timeoutMs);
  close(readEnd);
  if (outcome == ReadyOutcome::kReady) return pid;
  if (outcome == ReadyOutcome::kTimedOut) {
    StopProcess(pid);
    error = "not ready within " + std::to_string(timeoutMs) + " ms";
  } else {
    error = HowItEnded(pid);
  }
  const std::string tail = LastLines(logPath, kLogLinesQuoted);
  if (!tail.empty()) error += "; its log ends:\n" + tail;
  return -1;
}

void StopProcess(pid_t pid, int graceMs) {
  // To kill, zero and negative numbers mean process groups, not one process.
  if (pid <= 0) return;
  if (kill(pid, SIGTERM) != 0 && errno == ESRCH) {
    waitpid(pid, nullptr, WNOHANG);
    return;
  }
  const auto deadline = Clock::now() + std::chrono::milliseconds(graceMs);
  while (Clock::now() < deadline) {
    if (Gone(pid)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // SIGKILL cannot be ignored, yet the end is not immediate: up to 100 checks 10 ms apart, about a
  // second, wait for it and reap a child.
  kill(pid, SIGKILL);
  for (int i = 0; i < 100 && !Gone(pid); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace showcast::sim::air
