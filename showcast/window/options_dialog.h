// The options window: the presentation settings record it owns, created hidden with its defaults,
// and the display-mode choice read when it is created.
#pragma once

#include "showcast/stream/presentation_settings.h"

namespace showcast::app {

// Index of the display-mode list for a screen width: 0 for 800, 1 for 1024, 2 for 1280, else 4.
int DisplayModeIndexForWidth(int width);

struct OptionsDialog {
  stream::PresentationSettings settings;
  int displayModeIndex = 4;
  bool visible = false;
};

}  // namespace showcast::app
