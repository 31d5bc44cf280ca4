// showcast-cli wizard: the whole program behind a text view, driven by a script or standard input.
#pragma once

#include "showcast/cli/command_options.h"

namespace showcast::cli {

int Wizard(const std::string& scriptPath, bool answerYes, bool withTray);

}  // namespace showcast::cli
