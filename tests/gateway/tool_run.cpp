/*
 * Runs a command through the shell, collecting standard output from a pipe and standard error from
 * a file.
 */
#include "tests/gateway/tool_run.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace showcast::gateway::testing {

ToolRun RunTool(const std::string& command, const std::string& errPath) {
  FILE* pipe = popen((command + " 2>" + errPath).c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  std::string out;
  char buffer[256];
  while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  // Closing waits for the program to end, so its error file is complete when read below.
  const int status = pipe != nullptr ? pclose(pipe) : -1;
  std::ifstream errFile(errPath);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out,
          std::string(std::istreambuf_iterator<char>(errFile), {})};
}

}  // namespace showcast::gateway::testing
