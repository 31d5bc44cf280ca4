// Runs a program from an argument vector, never through a shell, and waits for it a bounded time.
#pragma once

#include <string>
#include <vector>

namespace showcast::iplinux {

struct ChildOutcome {
  enum class Kind { kExited, kNotStarted, kKilledByTimeout, kKilledBySignal };
  Kind kind = Kind::kNotStarted;
  int exitStatus = 0;   // with kExited
  int systemError = 0;  // with kNotStarted
};

// Starts argv[0] with its output discarded and waits at most `timeoutMs` for it to end; a child
// still running then is terminated, killed if it ignores that, and reaped.
ChildOutcome RunChild(const std::vector<std::string>& argv, int timeoutMs);

}  // namespace showcast::iplinux
