/*
 * Runs ChoosePictureMode against a scripted display and scripted answers, one table row at a time,
 * and compares the returned codes, the switch requests and the number of prompts. FakeDisplay
 * gives the same codes on every read, even after a switch that worked, so the chosen codes cannot
 * come from reading the display again. Each row builds its own fakes, so no count carries over to
 * the next. ApplyHighSpeed is checked apart from these, as a plain function of two numbers.
 */
#include "showcast/stream/picture_mode.h"

#include <gtest/gtest.h>

#include <vector>

namespace showcast::stream {
namespace {

class FakeDisplay : public DisplaySwitch {
 public:
  FakeDisplay(DisplayCodes codes, bool switchWorks) : codes_(codes), switchWorks_(switchWorks) {}
  DisplayCodes ReadDisplayMode() override { return codes_; }
  // The request is recorded before the result is decided, so a switch that fails still shows in
  // `switched`.
  int SwitchDisplayMode(int modeCode) override {
    switched.push_back(modeCode);
    return switchWorks_ ? kDisplaySwitched : kDisplaySwitchFailed;
  }
  std::vector<int> switched;

 private:
  DisplayCodes codes_;
  bool switchWorks_;
};

class FakePrompts : public PictureModePrompts {
 public:
  explicit FakePrompts(bool yes) : yes_(yes) {}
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

TEST(ChoosePictureMode, FollowsTheDisplayAndSwitchesWhereNeeded) {
  struct Case {
    const char* name;
    DisplayCodes display;
    bool yes;
    bool switchWorks;
    bool exitProgram;
    DisplayCodes chosen;
    std::vector<int> switched;
    int asked;
    int told;
  };
  // Codes are written {resolution, colour}. From {4, 17} with Yes, a switch to 10 gives {0, 8}.
  // From {0, 17} nothing is asked, and a failed switch lowers the colour code to 4 instead of
  // ending the program.
  const Case cases[] = {
      {"1280x1024 at 32 bits, Yes", {4, 17}, true, true, false, {0, 8}, {10}, 1, 0},
      {"1280x1024 at 24 bits, Yes", {4, 16}, true, true, false, {0, 16}, {0}, 1, 0},
      {"other width, Yes, switch fails", {4, 16}, true, false, true, {4, 16}, {0}, 1, 1},
      {"other width, No", {4, 8}, false, true, true, {4, 8}, {}, 1, 0},
      {"800 at 32 bits", {0, 17}, true, true, false, {0, 8}, {10}, 0, 0},
      {"800 at 32 bits, switch fails", {0, 17}, true, false, false, {0, 4}, {10}, 0, 0},
      {"1024 at 32 bits", {1, 17}, true, true, false, {1, 8}, {20}, 0, 0},
      {"1024 at 24 bits", {1, 16}, true, true, false, {1, 8}, {20}, 0, 0},
      {"1024 at 24 bits, switch fails", {1, 16}, true, false, false, {1, 4}, {20}, 0, 0},
      {"800 at 24 bits stays", {0, 16}, true, true, false, {0, 16}, {}, 0, 0},
      {"800 at 16 bits stays", {0, 8}, true, true, false, {0, 8}, {}, 0, 0},
  };
  for (const Case& c : cases) {
    FakeDisplay display(c.display, c.switchWorks);
    FakePrompts prompts(c.yes);
    const PictureModeChoice choice = ChoosePictureMode(display, prompts);
    EXPECT_EQ(choice.exitProgram, c.exitProgram) << c.name;
    // Rows that end the program repeat the display's codes in `chosen`, but those are not
    // compared.
    if (!c.exitProgram) {
      EXPECT_EQ(choice.codes.resolutionCode, c.chosen.resolutionCode) << c.name;
      EXPECT_EQ(choice.codes.colourCode, c.chosen.colourCode) << c.name;
    }
    EXPECT_EQ(display.switched, c.switched) << c.name;
    EXPECT_EQ(prompts.asked, c.asked) << c.name;
    EXPECT_EQ(prompts.told, c.told) << c.name;
  }
}

TEST(ApplyHighSpeed, ForcesEightBitPicturesOnlyInHighSpeed) {
  EXPECT_EQ(ApplyHighSpeed(8, 1), 4);
  EXPECT_EQ(ApplyHighSpeed(16, 1), 4);
  EXPECT_EQ(ApplyHighSpeed(8, 0), 8);
  EXPECT_EQ(ApplyHighSpeed(16, 0), 16);
}

}  // namespace
}  // namespace showcast::stream
