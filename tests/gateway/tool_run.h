// Runs one of the project's command-line programs and keeps what it printed and how it ended.
#pragma once

#include <string>

namespace showcast::gateway::testing {

struct ToolRun {
  int exitCode;
  std::string out;
  std::string err;
};

// `command` is the program and arguments the test built from its own file names; standard error
// goes through `errPath`, a file in the test's own directory.
ToolRun RunTool(const std::string& command, const std::string& errPath);

}  // namespace showcast::gateway::testing
