// Putting an X display back in the mode a run that died found it in, on a real Xvfb that offers
// a second mode as a monitor would.
#include "showcast/restore/display_restore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/xrandr_display.h"
#include "tests/support/xvfb_server.h"

namespace {

using namespace showcast;
using platform::DisplayModeRecord;

// Gives each test its own server with 800x600 added as a second mode. An Xvfb that is missing or
// refuses new modes skips the test, while one that does not start or cannot be reached fails it.
class DisplayRestoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!showcast::testing::FindOnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    server_ = showcast::testing::XvfbServer::Start(std::chrono::seconds(10));
    ASSERT_TRUE(server_) << "Xvfb did not start";
    if (!showcast::testing::AddModeToEveryOutput(server_->Display(), 800, 600)) {
      GTEST_SKIP() << "this Xvfb does not accept new modes";
    }
    std::string error;
    modes_ = platform::XrandrDisplayModes::Connect(server_->Display().c_str(), error);
    ASSERT_TRUE(modes_) << error;
  }

  // A failed read is recorded as a failure and yields a default record, so callers never touch an
  // empty optional.
  DisplayModeRecord Shown() {
    const platform::DisplayModeRead read = modes_->Read();
    EXPECT_TRUE(read.record) << read.error;
    return read.record.value_or(DisplayModeRecord{});
  }

  // Declared before modes_ so that the connection is closed before the server it talks to goes
  // away.
  std::unique_ptr<showcast::testing::XvfbServer> server_;
  std::unique_ptr<platform::XrandrDisplayModes> modes_;
};

TEST_F(DisplayRestoreTest, TheStartModeComesBackWhereTheDisplayShowsAnother) {
  // The rest relies on the server starting at 1024x768, since the switched case needs a start mode
  // other than 800x600.
  const DisplayModeRecord start = Shown();
  ASSERT_EQ(start.widthPx, 1024);
  ASSERT_EQ(start.heightPx, 768);
  struct Case {
    const char* name;
    DisplayModeRecord shownBefore;
  };
  // Already at the start mode, nothing has to change and nothing is missed.
  const std::vector<Case> cases = {{"switched", {800, 600, 24, 60}}, {"unchanged", start}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(modes_->Apply(c.shownBefore));
    // Proves the switch took effect; otherwise the restore could pass without having changed
    // anything.
    ASSERT_EQ(Shown(), c.shownBefore);
    // An empty answer means that nothing was missed.
    EXPECT_EQ(app::RestoreJournalDisplay({server_->Display(), start}), "");
    EXPECT_EQ(Shown(), start);
  }
}

TEST_F(DisplayRestoreTest, WhatCannotBePutBackNamesTheDisplayAndWhy) {
  // The display starts away from its first mode, so an unwanted restore would show as a change
  // from 800x600.
  ASSERT_TRUE(modes_->Apply({800, 600, 24, 60}));
  struct Case {
    app::JournalDisplay display;
    std::string missed;
  };
  // The first case fails at connecting, the second reaches the server but asks for a size it does
  // not offer.
  const std::vector<Case> cases = {
      {{":4093", {1024, 768, 24, 60}},
       "the display mode of X display :4093 (cannot connect to the X server)"},
      {{server_->Display(), {1111, 555, 24, 60}},
       "the display mode of X display " + server_->Display() + " (it does not take 1111x555)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app::RestoreJournalDisplay(c.display), c.missed);
    // Shown() reads the fixture's own display in both cases, so a failure for :4093 must not
    // disturb it either.
    EXPECT_EQ(Shown(), (DisplayModeRecord{800, 600, 24, 60})) << "the display is left as it is";
  }
}

}  // namespace
