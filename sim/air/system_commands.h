// Programs the air world runs: `ip`, dnsmasq, the gateway emulator. Always from an argument
// vector, never through a shell, and never waited for without a bound.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace showcast::sim::air {

struct CommandResult {
  bool ok = false;     // started, and exited with status 0 within the bound
  std::string output;  // standard output and standard error, interleaved
};

// Runs argv[0] (searched on PATH) and waits at most `timeoutMs` for it; one still running then
// is killed.
CommandResult RunCommand(const std::vector<std::string>& argv, int timeoutMs = 10000);

// Starts argv[0] in the background in a session of its own, its output appended to `logPath`;
// its process id, or -1 with the reason in `error`.
pid_t StartBackground(const std::vector<std::string>& argv, const std::string& logPath,
                      std::string& error);

// The descriptor a program started by StartAwaitingReady says it is ready on.
inline constexpr int kReadyFd = 3;

// Starts argv[0] as StartBackground does, with the write end of a pipe as descriptor kReadyFd,
// and waits at most `timeoutMs` for it to write a line there. Its process id once it has; else -1
// with the reason in `error`: it could not start; or it ended or closed the descriptor before it
// was ready, or was not ready in time (stopped then), with the last lines of its log.
pid_t StartAwaitingReady(const std::vector<std::string>& argv, const std::string& logPath,
                         int timeoutMs, std::string& error);

// Ends a process: SIGTERM, then SIGKILL after `graceMs`; reaps it when it is our child.
void StopProcess(pid_t pid, int graceMs = 2000);

}  // namespace showcast::sim::air
