#include "showcast/stream/picture_mode.h"

namespace showcast::stream {
namespace {

constexpr std::uint8_t kOtherWidth = 4;
constexpr std::uint8_t kUnstreamedDepth = 17;
constexpr std::uint8_t kWidth1024 = 1;
constexpr std::uint8_t kDepth24 = 16;
constexpr int kMode800 = 0;
constexpr int kMode800At16 = 10;
constexpr int kMode1024At16 = 20;

// Brings the display to 16 bits; the stream falls back to 8-bit pictures if that fails.
std::uint8_t SwitchTo16Bits(DisplaySwitch& display, int modeCode) {
  return display.SwitchDisplayMode(modeCode) == kDisplaySwitched ? std::uint8_t{8}
                                                                 : std::uint8_t{4};
}

}  // namespace

PictureModeChoice ChoosePictureMode(DisplaySwitch& display, PictureModePrompts& prompts) {
  PictureModeChoice choice{false, display.ReadDisplayMode()};
  DisplayCodes& codes = choice.codes;
  if (codes.resolutionCode == kOtherWidth) {
    if (!prompts.AskToChangeUnsupportedMode()) return {true, codes};
    int modeCode = kMode800;
    if (codes.colourCode == kUnstreamedDepth) {
      codes.colourCode = 8;
      modeCode = kMode800At16;
    }
    if (display.SwitchDisplayMode(modeCode) != kDisplaySwitched) {
      prompts.TellCannotChangeMode();
      return {true, codes};
    }
    codes.resolutionCode = 0;
  } else if (codes.colourCode == kUnstreamedDepth) {
    codes.colourCode =
        SwitchTo16Bits(display, codes.resolutionCode == 0 ? kMode800At16 : kMode1024At16);
  } else if (codes.resolutionCode == kWidth1024 && codes.colourCode == kDepth24) {
    codes.colourCode = SwitchTo16Bits(display, kMode1024At16);
  }
  return choice;
}

}  // namespace showcast::stream
