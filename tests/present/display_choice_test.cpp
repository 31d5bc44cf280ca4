/*
 * Checks which picture mode is chosen on a simulated screen whose depth is converted, and what the
 * terminal prompt answers. The mode tests build a stack of simulator, depth conversion, controller
 * and display, hand its top to the code under test, and let a scripted answer stand for the user.
 * Results are then read at the layer that matters: the controller for the mode in use, the
 * conversion for what a restore brings back, the simulator for what reached the screen. The prompt
 * tests replace the terminal with streams in memory.
 */
#include "showcast/present/display_choice.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/converted_depth_modes.h"
#include "platform/display_mode_sim.h"

namespace showcast::app {
namespace {

using platform::DisplayModeRecord;

// A screen of fixed depth whose size may be switched among `sizes`, as an X server offers it.
struct Screen {
  Screen(DisplayModeRecord current, std::vector<DisplayModeRecord> sizes)
      : sim(current, std::move(sizes)) {}
  // Each member below is built from the one above it, so the order of declaration is the order of
  // construction and must stay.
  platform::SimDisplayModes sim;
  platform::ConvertedDepthModes converted{sim};
  platform::DisplayModeController controller{converted};
  ControlledDisplay display{controller};
};

// Gives the same answer to every question and counts the calls, so a test can check that the user
// was asked or told exactly as often as expected.
class Answer : public stream::PictureModePrompts {
 public:
  explicit Answer(bool yes) : yes_(yes) {}
  bool AskToChangeUnsupportedMode() override {
    ++asked;
    return yes_;
  }
  void TellCannotChangeMode() override { ++told; }
  int asked = 0;
  int told = 0;

 private:
  bool yes_;
};

TEST(DisplayChoice, PictureModesOnAScreenWhoseDepthIsConverted) {
  struct Case {
    DisplayModeRecord screen;
    std::vector<DisplayModeRecord> sizes;
    bool answerYes;
    bool exits;
    stream::DisplayCodes codes;
    DisplayModeRecord shown;
    int asked;
    int told;
  };
  const DisplayModeRecord xga{1024, 768, 24, 60};
  const DisplayModeRecord svga{800, 600, 24, 60};
  const DisplayModeRecord sxga{1280, 1024, 24, 60};
  // A 1280x1024 screen brings the question. With yes and 800x600 on offer it switches there; with
  // yes and nothing smaller the user is told once and the program exits; with no it exits without
  // a further message. In both exits the screen keeps its mode.
  const Case cases[] = {
      // 1024x768 at 24 bits streams 16-bit pixels: the depth switch is a conversion here.
      {xga, {xga}, false, false, {1, 8}, {1024, 768, 16, 60}, 0, 0},
      {svga, {svga}, false, false, {0, 16}, svga, 0, 0},
      {sxga, {sxga, svga}, true, false, {0, 16}, svga, 1, 0},
      {sxga, {sxga}, true, true, {4, 16}, sxga, 1, 1},
      {sxga, {sxga, svga}, false, true, {4, 16}, sxga, 1, 0},
      {{1024, 768, 32, 60}, {{1024, 768, 32, 60}}, false, false, {1, 8}, {1024, 768, 16, 60}, 0, 0},
  };
  for (const Case& c : cases) {
    // A fresh stack and answer for each case, so no mode or count carries over from the case
    // before.
    Screen screen(c.screen, c.sizes);
    Answer answer(c.answerYes);
    const stream::PictureModeChoice choice = stream::ChoosePictureMode(screen.display, answer);
    const std::string label = std::to_string(c.screen.widthPx) + "x" +
                              std::to_string(c.screen.bitsPerPixel) +
                              (c.answerYes ? " yes" : " no");
    EXPECT_EQ(choice.exitProgram, c.exits) << label;
    EXPECT_EQ(choice.codes.resolutionCode, c.codes.resolutionCode) << label;
    EXPECT_EQ(choice.codes.colourCode, c.codes.colourCode) << label;
    EXPECT_EQ(screen.controller.CurrentMode(), c.shown) << label;
    EXPECT_EQ(answer.asked, c.asked) << label;
    EXPECT_EQ(answer.told, c.told) << label;
    // Restoring must work in every case, also where nothing was switched. In the first case the
    // mode in use is 16 bits, and the read after this gives the starting 24 again.
    EXPECT_TRUE(screen.controller.RestoreStartMode()) << label;
    EXPECT_EQ(screen.converted.Read().record, c.screen) << label;
  }
}

TEST(DisplayChoice, AnUnreadableDisplayCannotBePresented) {
  Screen screen({1024, 768, 24, 60}, {{1024, 768, 24, 60}});
  screen.sim.SetReadFails(true);
  Answer answer(true);
  // The scripted yes does not help: without a readable mode the choice is to exit, and the user is
  // told once.
  EXPECT_TRUE(stream::ChoosePictureMode(screen.display, answer).exitProgram);
  EXPECT_EQ(answer.told, 1);
}

TEST(DisplayChoice, TheDepthKickSwitchesTheConvertedDepth) {
  Screen screen({1024, 768, 8, 60}, {{1024, 768, 8, 60}});
  ASSERT_TRUE(screen.controller.ReadDisplayMode());
  stream::DepthKick kick(screen.display, true);
  kick.Step();
  EXPECT_EQ(screen.converted.Read().record->bitsPerPixel, 16);
  kick.Step();
  EXPECT_EQ(screen.converted.Read().record->bitsPerPixel, 8);
  // Both steps, 8 to 16 bits and back, happened in the conversion layer; the simulated screen
  // below was never asked to change.
  EXPECT_TRUE(screen.sim.AppliedModes().empty());
}

// What the terminal prompt answers, given its setting and what the user types.
bool Asked(DisplayChangeAnswer setting, const std::string& typed, std::string& shown) {
  std::string input = typed;
  // The length counts the string's closing null, so a zero-length input still gives a buffer of
  // one byte; some C libraries refuse a length of zero.
  FILE* in = fmemopen(input.data(), input.size() + 1, "r");
  char* outBuffer = nullptr;
  std::size_t outSize = 0;
  FILE* out = open_memstream(&outBuffer, &outSize);
  TerminalPrompts prompts(setting, in, out);
  const bool yes = prompts.AskToChangeUnsupportedMode();
  // The buffer and size of open_memstream are dependable only after a flush or close, so the
  // stream is closed before they are read. The buffer outlives the stream and is freed here after
  // the copy.
  std::fclose(out);
  std::fclose(in);
  shown.assign(outBuffer, outSize);
  std::free(outBuffer);
  return yes;
}

TEST(TerminalPrompts, AnswersFromTheSettingOrTheUsersLine) {
  struct Case {
    DisplayChangeAnswer setting;
    const char* typed;
    bool yes;
  };
  // With kAsk, leading spaces and capitals are accepted in a yes, and an empty line or the end of
  // the input counts as no. With kYes or kNo the typed line has no say: "n" under kYes is still
  // yes.
  const Case cases[] = {
      {DisplayChangeAnswer::kAsk, "y\n", true},  {DisplayChangeAnswer::kAsk, "  Yes\n", true},
      {DisplayChangeAnswer::kAsk, "n\n", false}, {DisplayChangeAnswer::kAsk, "", false},
      {DisplayChangeAnswer::kAsk, "\n", false},  {DisplayChangeAnswer::kYes, "n\n", true},
      {DisplayChangeAnswer::kNo, "y\n", false},
  };
  for (const Case& c : cases) {
    std::string shown;
    EXPECT_EQ(Asked(c.setting, c.typed, shown), c.yes) << '"' << c.typed << '"';
    // The caution is expected in all cases, also when the setting has already decided the answer.
    EXPECT_NE(shown.find("Caution: The KRV20 only support 800x600 and 1024x768 modes!"),
              std::string::npos)
        << shown;
  }
}

}  // namespace
}  // namespace showcast::app
