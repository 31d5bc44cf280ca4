/*
 * Exercises a layer between the mode controller and a simulated screen that reports a depth of its
 * own while the screen keeps its real one. A test asks for a mode through Apply and then compares
 * two views: what the layer's Read reports and what reached the screen's AppliedModes. A change of
 * depth alone should show in the first and not in the second.
 */
#include "platform/converted_depth_modes.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/display_mode_controller.h"
#include "platform/display_mode_sim.h"

namespace showcast::platform {
namespace {

constexpr DisplayModeRecord kScreen{1024, 768, 24, 60};
constexpr DisplayModeRecord kSmall{800, 600, 24, 60};

class ConvertedDepthModesTest : public ::testing::Test {
 protected:
  // Declared before modes_, which is built from it; members are constructed in declaration order.
  SimDisplayModes screen_{kScreen, {kScreen, kSmall}};
  ConvertedDepthModes modes_{screen_};
};

TEST_F(ConvertedDepthModesTest, DepthChangesAreNotedWithoutTouchingTheScreen) {
  for (const int bits : {16, 8, 24}) {
    ASSERT_TRUE(modes_.Apply({1024, 768, bits, 60})) << bits;
    EXPECT_EQ(modes_.Read().record, (DisplayModeRecord{1024, 768, bits, 60})) << bits;
  }
  EXPECT_TRUE(screen_.AppliedModes().empty());
}

TEST_F(ConvertedDepthModesTest, SizeChangesReachTheScreenAtItsOwnDepth) {
  ASSERT_TRUE(modes_.Apply({800, 600, 16, 60}));
  // The 16 bits asked for arrive at the screen as its own 24.
  EXPECT_EQ(screen_.AppliedModes(), std::vector<DisplayModeRecord>{kSmall});
  EXPECT_EQ(modes_.Read().record, (DisplayModeRecord{800, 600, 16, 60}));
}

TEST_F(ConvertedDepthModesTest, RefusalsLeaveTheReadDepthAlone) {
  ASSERT_TRUE(modes_.Apply({1024, 768, 16, 60}));
  EXPECT_FALSE(modes_.Apply({1024, 768, 32, 60})) << "pictures are never converted to 32 bits";
  EXPECT_FALSE(modes_.Apply({1280, 1024, 24, 60})) << "the screen has no such size";
  EXPECT_EQ(modes_.Read().record, (DisplayModeRecord{1024, 768, 16, 60}));
  screen_.SetReadFails(true);
  EXPECT_FALSE(modes_.Apply({1024, 768, 8, 60}));
}

TEST(ConvertedDepthModes, TheScreensOwnDepthIsAlwaysAcceptedSoTheStartModeComesBack) {
  const DisplayModeRecord deep{1024, 768, 32, 60};
  SimDisplayModes screen{deep, {deep}};
  ConvertedDepthModes modes{screen};
  DisplayModeController controller{modes};
  ASSERT_EQ(controller.ReadDisplayMode(), (DisplayModeCodes{1, 17}));
  // Code 20 means 1024x768 at 16 bits, so only the depth differs from the start mode and the
  // screen stays untouched.
  ASSERT_EQ(controller.SwitchDisplayMode(20), kSwitchSucceeded);
  EXPECT_EQ(controller.ReadDisplayMode(), (DisplayModeCodes{1, 8}));
  EXPECT_TRUE(controller.RestoreStartMode());
  EXPECT_EQ(modes.Read().record, deep);
  EXPECT_TRUE(screen.AppliedModes().empty());
}

}  // namespace
}  // namespace showcast::platform
