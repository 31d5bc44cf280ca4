/*
 * Drives the controller against a simulated display that can fail reads, refuse modes and change
 * behind the controller's back. The controller must read once before it can switch, change depth
 * or have a start mode. From then on it keeps two records: the current one, which follows
 * successful reads and changes, and the start one, which stays at the first read and is what a
 * restore applies. Tests compare these records with the display's own state and its log of applied
 * modes.
 */
#include "platform/display_mode_controller.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/display_mode_sim.h"

namespace showcast::platform {
namespace {

constexpr DisplayModeRecord kStart{1280, 1024, 32, 60};

class DisplayModeControllerTest : public ::testing::Test {
 protected:
  // Three sizes, each at 32 and 16 bits. Depths of 8 and 24 are left out so that tests can ask for
  // a mode the display refuses.
  SimDisplayModes display_{kStart,
                           {kStart,
                            {1280, 1024, 16, 60},
                            {1024, 768, 32, 60},
                            {1024, 768, 16, 60},
                            {800, 600, 32, 60},
                            {800, 600, 16, 60}}};
  DisplayModeController controller_{display_};
};

TEST_F(DisplayModeControllerTest, ReadStoresTheRecordAndReturnsItsCodes) {
  // A width of 1280 gives resolution code 4 and 32 bits give colour code 17.
  EXPECT_EQ(controller_.ReadDisplayMode(), (DisplayModeCodes{4, 17}));
  EXPECT_EQ(controller_.CurrentMode(), kStart);
  EXPECT_EQ(controller_.StartMode(), kStart);
}

TEST_F(DisplayModeControllerTest, FailedReadKeepsWhatWasReadBefore) {
  display_.SetReadFails(true);
  EXPECT_FALSE(controller_.ReadDisplayMode());
  // The first read failed, so there is no start mode yet; the next successful read will supply it.
  EXPECT_FALSE(controller_.StartMode());
  display_.SetReadFails(false);
  ASSERT_TRUE(controller_.ReadDisplayMode());
  display_.SetReadFails(true);
  EXPECT_FALSE(controller_.ReadDisplayMode());
  EXPECT_EQ(controller_.CurrentMode(), kStart);
}

TEST_F(DisplayModeControllerTest, StartModeIsTheFirstReadNotTheLatest) {
  ASSERT_TRUE(controller_.ReadDisplayMode());
  // SetCurrent changes the display without going through the controller, which learns of it only
  // at the next read.
  display_.SetCurrent({800, 600, 16, 60});
  EXPECT_EQ(controller_.ReadDisplayMode(), (DisplayModeCodes{0, 8}));
  EXPECT_EQ(controller_.StartMode(), kStart);
}

TEST_F(DisplayModeControllerTest, SwitchAppliesTheChangedRecord) {
  ASSERT_TRUE(controller_.ReadDisplayMode());
  // Code 20 selects 1024x768 at 16 bits and keeps the 60 Hz that was read.
  EXPECT_EQ(controller_.SwitchDisplayMode(20), kSwitchSucceeded);
  ASSERT_EQ(display_.AppliedModes().size(), 1u);
  EXPECT_EQ(display_.AppliedModes()[0], (DisplayModeRecord{1024, 768, 16, 60}));
  EXPECT_EQ(display_.Read().record, (DisplayModeRecord{1024, 768, 16, 60}));
  // "Depth unchanged" now means the 16 bits just switched to, not the 32 read at start.
  EXPECT_EQ(controller_.SwitchDisplayMode(0), kSwitchSucceeded);
  EXPECT_EQ(display_.AppliedModes().back(), (DisplayModeRecord{800, 600, 16, 60}));
}

TEST_F(DisplayModeControllerTest, ApplyDepthChangesOnlyTheDepthOfTheModeReadLast) {
  EXPECT_FALSE(controller_.ApplyDepth(16)) << "nothing read yet";
  ASSERT_TRUE(controller_.ReadDisplayMode());
  ASSERT_TRUE(controller_.ApplyDepth(16));
  EXPECT_EQ(display_.Read().record, (DisplayModeRecord{1280, 1024, 16, 60}));
  EXPECT_EQ(controller_.CurrentMode(), (DisplayModeRecord{1280, 1024, 16, 60}));
  EXPECT_FALSE(controller_.ApplyDepth(8)) << "the display has no 8-bit mode";
  // A refused depth must not be recorded, or the next change would build on a mode the display
  // never entered.
  EXPECT_EQ(controller_.CurrentMode(), (DisplayModeRecord{1280, 1024, 16, 60}));
  EXPECT_EQ(controller_.StartMode(), kStart);
}

TEST_F(DisplayModeControllerTest, SwitchFailsWithoutTouchingTheDisplay) {
  EXPECT_EQ(controller_.SwitchDisplayMode(1), kSwitchFailed) << "nothing read yet";
  ASSERT_TRUE(controller_.ReadDisplayMode());
  EXPECT_EQ(controller_.SwitchDisplayMode(7), kSwitchFailed) << "unknown mode code";
  EXPECT_TRUE(display_.AppliedModes().empty());
}

TEST_F(DisplayModeControllerTest, SwitchFailsWhenTheDisplayRefusesTheMode) {
  ASSERT_TRUE(controller_.ReadDisplayMode());
  EXPECT_EQ(controller_.SwitchDisplayMode(21), kSwitchFailed) << "no 24-bit mode is supported";
  // Code 21 is a known code, so the request does reach the display; the log counts refused
  // attempts too. With an unknown code the log stays empty.
  EXPECT_EQ(display_.AppliedModes().size(), 1u);
  EXPECT_EQ(display_.Read().record, kStart);
  EXPECT_EQ(controller_.CurrentMode(), kStart);
}

TEST_F(DisplayModeControllerTest, RestoreDoesNothingWhenOnlyTheRefreshRateDiffers) {
  EXPECT_TRUE(controller_.RestoreStartMode()) << "no start mode: nothing to restore";
  ASSERT_TRUE(controller_.ReadDisplayMode());
  // Size and depth equal the start mode and only 60 Hz became 85, which does not count as a
  // difference worth a mode change.
  display_.SetCurrent({1280, 1024, 32, 85});
  EXPECT_TRUE(controller_.RestoreStartMode());
  EXPECT_TRUE(display_.AppliedModes().empty());
}

TEST_F(DisplayModeControllerTest, RestoreAppliesTheStartModeWhenSizeOrDepthDiffer) {
  for (const DisplayModeRecord& changed :
       {DisplayModeRecord{1024, 768, 32, 60}, DisplayModeRecord{1280, 1024, 16, 60}}) {
    // On the second pass this reads the restored start mode, so both passes begin from the same
    // state.
    ASSERT_TRUE(controller_.ReadDisplayMode());
    display_.SetCurrent(changed);
    EXPECT_TRUE(controller_.RestoreStartMode());
    ASSERT_FALSE(display_.AppliedModes().empty());
    EXPECT_EQ(display_.AppliedModes().back(), kStart);
    EXPECT_EQ(display_.Read().record, kStart);
  }
  // The log runs on through both passes: one restore for the changed size and one for the changed
  // depth.
  EXPECT_EQ(display_.AppliedModes().size(), 2u);
}

TEST(DisplayModeController, RestoreReportsARefusedStartMode) {
  // The display starts in a mode missing from its supported list, so it can leave 1024x768 but is
  // refused on the way back.
  SimDisplayModes display({1024, 768, 24, 60}, {{800, 600, 24, 60}});
  DisplayModeController controller(display);
  ASSERT_TRUE(controller.ReadDisplayMode());
  ASSERT_EQ(controller.SwitchDisplayMode(0), kSwitchSucceeded);
  EXPECT_FALSE(controller.RestoreStartMode());
  // The refused attempt is still the last log entry, which shows that the restore was tried.
  EXPECT_EQ(display.AppliedModes().back(), (DisplayModeRecord{1024, 768, 24, 60}));
}

}  // namespace
}  // namespace showcast::platform
