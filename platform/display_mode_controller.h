// Keeps track of the display mode across a session: the mode found at start, which is put back at
// exit, and the mode read last, which mode switches start from.
#pragma once

#include <optional>

#include "platform/display_mode.h"

namespace showcast::platform {

inline constexpr int kSwitchSucceeded = 0;
inline constexpr int kSwitchFailed = 15;

// Applies `mode` unless the display already shows its size and depth; true when that worked or
// nothing had to change. The display is asked rather than trusted: someone else may have
// changed it since.
bool PutModeBack(DisplayModes& modes, const DisplayModeRecord& mode);

class DisplayModeController {
 public:
  explicit DisplayModeController(DisplayModes& modes) : modes_(modes) {}

  // Reads the current mode and returns its codes; the first successful read becomes the start
  // mode. Nothing when the display could not be read (the stored records stay as they were).
  std::optional<DisplayModeCodes> ReadDisplayMode();
  // Applies the mode read last changed by `modeCode`; kSwitchSucceeded or kSwitchFailed.
  int SwitchDisplayMode(int modeCode);
  // The mode found by the first successful read, to be put back at exit.
  std::optional<DisplayModeRecord> StartMode() const { return startMode_; }
  // The mode read last, or applied last by a successful switch.
  std::optional<DisplayModeRecord> CurrentMode() const { return current_; }
  // Applies the mode read last with its depth changed to `bitsPerPixel`; false when the display
  // refused or nothing has been read yet.
  bool ApplyDepth(int bitsPerPixel);
  // Puts the start mode back if size or depth differ from the display's; true when that worked
  // or nothing had to change.
  bool RestoreStartMode();

 private:
  DisplayModes& modes_;
  std::optional<DisplayModeRecord> startMode_;
  std::optional<DisplayModeRecord> current_;
};

}  // namespace showcast::platform
