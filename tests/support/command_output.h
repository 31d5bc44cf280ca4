// Test helper: runs a shell command line the test built from its own texts and keeps how it ended
// and what it printed, standard error included.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace showcast::testing {

struct ToolRun {
  int exitCode;
  std::string out;
};

// `command` comes from the test's own fixed texts only, never from outside input.
inline ToolRun RunCommand(const std::string& command) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  std::string out;
  char buffer[512];
  while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  const int status = pipe != nullptr ? pclose(pipe) : -1;
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// What a program printed, less the line in which the NDIS request library says which backend it
// chose: a program that touches a card library prints it once, wherever its own lines are.
inline std::string WithoutNdisChoiceLine(const std::string& out) {
  std::string kept;
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t end = out.find('\n', start);
    end = end == std::string::npos ? out.size() : end + 1;
    if (out.compare(start, 15, "NDIS requests: ") != 0) kept.append(out, start, end - start);
    start = end;
  }
  return kept;
}

}  // namespace showcast::testing
