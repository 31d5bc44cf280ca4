// showcast-cli present: a screen presented to a gateway until the time is up or Ctrl-C.
#pragma once

#include <string>

#include "showcast/cli/command_options.h"
#include "showcast/present/display_choice.h"

namespace showcast::cli {

struct PresentOptions {
  std::string screen;  // a capture library screen name; empty: from the environment
  std::string mode = "high";
  std::string capture = "timer";
  int colourCode = 0;  // 0: from the mode
  app::DisplayChangeAnswer displayChange = app::DisplayChangeAnswer::kAsk;
  double seconds = 10;
  double switchModeAfter = 0;  // seconds; 0: keep the picture mode
  int searchRuns = 3;
};

int Present(CommonOptions options, const PresentOptions& present);

}  // namespace showcast::cli
