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

}  // namespace showcast::testing
