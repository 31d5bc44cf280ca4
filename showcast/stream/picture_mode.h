// Choosing the picture mode when presenting starts: what the display offers, switched where the
// gateway cannot show it, and high speed forcing 8-bit pictures.
#pragma once

#include <cstdint>
#include <string_view>

namespace showcast::stream {

inline constexpr std::string_view kUnsupportedModeQuestion =
    "The KRV20 only support 800x600 and 1024x768 modes!\nPlease exit KRV player and change to "
    "the supported mode\nor press [ Yes ] to change display mode directly.";
inline constexpr std::string_view kUnsupportedModeCaption = "Caution";
inline constexpr std::string_view kCannotChangeModeText =
    "KRV20 player does not have the ability to change the display mode directly!\n";

inline constexpr int kDisplaySwitched = 0;
inline constexpr int kDisplaySwitchFailed = 15;

struct DisplayCodes {
  std::uint8_t resolutionCode = 0;  // 0: 800 wide, 1: 1024 wide, 4: any other
  std::uint8_t colourCode = 0;      // 4, 8, 16 streamable; 1, 2, 17 not
};

// The display-mode operations the choice needs.
class DisplaySwitch {
 public:
  virtual ~DisplaySwitch() = default;
  // Reads the current display mode as codes.
  virtual DisplayCodes ReadDisplayMode() = 0;
  // Switches the display by a mode code (0, 10, 20, ...): kDisplaySwitched or kDisplaySwitchFailed.
  virtual int SwitchDisplayMode(int modeCode) = 0;
};

// The two messages the choice may show.
class PictureModePrompts {
 public:
  virtual ~PictureModePrompts() = default;
  // Asks kUnsupportedModeQuestion with Yes and No; true for Yes.
  virtual bool AskToChangeUnsupportedMode() = 0;
  // Shows kCannotChangeModeText with an OK button.
  virtual void TellCannotChangeMode() = 0;
};

struct PictureModeChoice {
  bool exitProgram = false;  // the user declined, or the display could not be switched
  DisplayCodes codes;
};

// Reads the display, switches it where the gateway could not show it, and returns the codes to
// announce before the high-speed override.
PictureModeChoice ChoosePictureMode(DisplaySwitch& display, PictureModePrompts& prompts);

// High speed sends 8-bit palette pictures whatever the display's depth.
inline std::uint8_t ApplyHighSpeed(std::uint8_t colourCode, std::uint32_t highSpeed) {
  return highSpeed != 0 ? std::uint8_t{4} : colourCode;
}

}  // namespace showcast::stream
