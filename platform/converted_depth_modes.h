// A display whose depth is whatever the capture converts pictures to. X cannot change the depth
// of a running screen, but every picture is converted to the stream's pixel format anyway, so a
// switch to another depth only changes what is read back as the display's depth; sizes are still
// switched for real.
#pragma once

#include <optional>

#include "platform/display_mode.h"

namespace showcast::platform {

class ConvertedDepthModes final : public DisplayModes {
 public:
  explicit ConvertedDepthModes(DisplayModes& screen) : screen_(screen) {}

  // The screen's mode with the depth last applied, or the screen's own depth before any switch.
  DisplayModeRead Read() override;
  // Switches the screen's size when it differs and takes the depth as the converted one; refuses
  // depths the pictures cannot be converted to (anything but 8, 16, 24 and the screen's own).
  bool Apply(const DisplayModeRecord& mode) override;

 private:
  DisplayModes& screen_;
  std::optional<int> convertedBitsPerPixel_;
};

}  // namespace showcast::platform
