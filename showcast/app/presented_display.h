// The display modes of the screen presented: the X server's, or for a screen drawn in this
// process a display fixed at its drawn size. Either way the depth is the one pictures are
// converted to, as X cannot change a running screen's depth.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/converted_depth_modes.h"
#include "platform/display_mode_controller.h"
#include "platform/display_mode_sim.h"
#include "platform/xrandr_display.h"

namespace showcast::app {

// The size a virtual or slides screen is drawn at, from its name; false when it does not read.
bool DrawnScreenSize(const std::string& screenName, std::uint32_t& widthPx,
                     std::uint32_t& heightPx);

class PresentedDisplay {
 public:
  // Opens the display of capture screen `screenName`; false with `error` when it cannot be read.
  bool Open(const std::string& screenName, std::string& error);
  platform::DisplayModeController& Controller() { return *controller_; }

 private:
  std::unique_ptr<platform::XrandrDisplayModes> xrandr_;
  std::optional<platform::SimDisplayModes> sim_;
  std::optional<platform::ConvertedDepthModes> converted_;
  std::optional<platform::DisplayModeController> controller_;
};

}  // namespace showcast::app
