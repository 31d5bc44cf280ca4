// The display as the picture-mode choice and the depth switch see it, over the platform's display
// modes, and the choice's two messages asked on a terminal.
#pragma once

#include <cstdio>
#include <optional>

#include "platform/display_mode_controller.h"
#include "showcast/stream/depth_kick.h"
#include "showcast/stream/picture_mode.h"

namespace showcast::app {

class ControlledDisplay final : public stream::DisplaySwitch, public stream::DisplayDepth {
 public:
  explicit ControlledDisplay(platform::DisplayModeController& controller)
      : controller_(controller) {}

  // The codes of the current mode; an unreadable display reads as an unsupported one, which the
  // choice then offers to switch and fails to.
  stream::DisplayCodes ReadDisplayMode() override;
  int SwitchDisplayMode(int modeCode) override;
  bool ApplyDepthBits(int bitsPerPixel) override;

 private:
  platform::DisplayModeController& controller_;
};

// How the question about an unsupported display is answered without a window.
enum class DisplayChangeAnswer { kAsk, kYes, kNo };

class TerminalPrompts final : public stream::PictureModePrompts {
 public:
  // kAsk reads a y/n answer from `input` (no answer or end of input counts as No); messages go to
  // `output`.
  TerminalPrompts(DisplayChangeAnswer answer, std::FILE* input, std::FILE* output)
      : answer_(answer), input_(input), output_(output) {}

  bool AskToChangeUnsupportedMode() override;
  void TellCannotChangeMode() override;

 private:
  DisplayChangeAnswer answer_;
  std::FILE* input_;
  std::FILE* output_;
};

}  // namespace showcast::app
