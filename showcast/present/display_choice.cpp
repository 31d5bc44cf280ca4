#include "showcast/present/display_choice.h"

namespace showcast::app {
namespace {

constexpr stream::DisplayCodes kUnreadable{4, 17};

}  // namespace

stream::DisplayCodes ControlledDisplay::ReadDisplayMode() {
  const std::optional<platform::DisplayModeCodes> codes = controller_.ReadDisplayMode();
  if (!codes) return kUnreadable;
  return {static_cast<std::uint8_t>(codes->resolutionCode),
          static_cast<std::uint8_t>(codes->colourCode)};
}

int ControlledDisplay::SwitchDisplayMode(int modeCode) {
  return controller_.SwitchDisplayMode(modeCode) == platform::kSwitchSucceeded
             ? stream::kDisplaySwitched
             : stream::kDisplaySwitchFailed;
}

bool ControlledDisplay::ApplyDepthBits(int bitsPerPixel) {
  return controller_.ApplyDepth(bitsPerPixel);
}

bool TerminalPrompts::AskToChangeUnsupportedMode() {
  std::fprintf(output_, "%.*s: %.*s\n", static_cast<int>(stream::kUnsupportedModeCaption.size()),
               stream::kUnsupportedModeCaption.data(),
               static_cast<int>(stream::kUnsupportedModeQuestion.size()),
               stream::kUnsupportedModeQuestion.data());
  if (answer_ != DisplayChangeAnswer::kAsk) {
    const bool yes = answer_ == DisplayChangeAnswer::kYes;
    std::fprintf(output_, "[Yes/No] %s\n", yes ? "Yes" : "No");
    return yes;
  }
  std::fprintf(output_, "[Yes/No] ");
  std::fflush(output_);
  int c = std::fgetc(input_);
  while (c == ' ' || c == '\t') c = std::fgetc(input_);
  const bool yes = c == 'y' || c == 'Y';
  while (c != EOF && c != '\n') c = std::fgetc(input_);
  return yes;
}

void TerminalPrompts::TellCannotChangeMode() {
  std::fprintf(output_, "%.*s", static_cast<int>(stream::kCannotChangeModeText.size()),
               stream::kCannotChangeModeText.data());
}

}  // namespace showcast::app
