/*
 * Checks the controller's decisions without a window or a timer: the tests hand it ticks and
 * message numbers directly, and a recording view notes which calls come back. The fixture binds
 * one controller to one view, so the picture reached and the closed state carry over from one call
 * to the next within a test. The argument of Tick tells whether the main program is still there;
 * false leads to a close.
 */
#include "busynote/busynote_controller.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace showcast::busynote {
namespace {

// Keeps the window's state as the real window would, and the order of what was asked of it.
class FakeView : public BusyNoteView {
 public:
  void ShowOnlyPicture(int controlId) override {
    shownPicture = controlId;
    pictures.push_back(controlId);
  }
  void ShowWindow() override {
    visible = true;
    ++shows;
  }
  void HideWindow() override { visible = false; }
  void CloseWindow() override { ++closes; }

  int shownPicture = 0;
  std::vector<int> pictures;
  // Starts out true, so a hide makes a visible change and a message that should be ignored can be
  // seen to have hidden nothing.
  bool visible = true;
  int shows = 0;
  int closes = 0;
};

class BusyNoteControllerTest : public ::testing::Test {
 protected:
  // Each of these ticks reports the main program as present; tests about its end call Tick(false)
  // themselves.
  void Ticks(int count) {
    for (int i = 0; i < count; ++i) controller.Tick(true);
  }
  FakeView view;
  // Stays below `view`, because members are built in order of declaration and the controller is
  // built from the view.
  BusyNoteController controller{view};
};

TEST_F(BusyNoteControllerTest, TicksShowThePicturesInTurnStartingWithTheSecond) {
  Ticks(9);
  // Nine ticks go twice round the four pictures and one further: 1001, 1002, 1003, back to 1000,
  // the same again, then 1001.
  EXPECT_EQ(view.pictures,
            (std::vector<int>{1001, 1002, 1003, 1000, 1001, 1002, 1003, 1000, 1001}));
  EXPECT_EQ(view.closes, 0);
}

TEST_F(BusyNoteControllerTest, AnimationGoesOnWhileHiddenAndShowContinuesFromThere) {
  Ticks(1);
  controller.Handle(kShowMessage, 0);
  EXPECT_FALSE(view.visible);
  Ticks(2);
  EXPECT_EQ(view.pictures, (std::vector<int>{1001, 1002, 1003}));
  controller.Handle(kShowMessage, 1);
  EXPECT_TRUE(view.visible);
  // The hidden ticks went on to 1003, so the next one wraps to 1000; a restart on showing would
  // give 1001 instead.
  Ticks(1);
  EXPECT_EQ(view.shownPicture, 1000);
}

struct ShowCase {
  std::uint64_t wParam;
  bool visibleAfter;
};

class ShowMessageTest : public BusyNoteControllerTest,
                        public ::testing::WithParamInterface<ShowCase> {};

TEST_P(ShowMessageTest, NonzeroShowsZeroHides) {
  // Both starting states are tried, so a message that merely toggled the window would fail.
  for (const bool startVisible : {false, true}) {
    view.visible = startVisible;
    controller.Handle(kShowMessage, GetParam().wParam);
    EXPECT_EQ(view.visible, GetParam().visibleAfter) << "starting visible: " << startVisible;
  }
  EXPECT_EQ(view.closes, 0);
}

// 0x100000000 has nothing but zeros in its low 32 bits: cutting wParam to 32 bits would turn this
// show into a hide.
INSTANTIATE_TEST_SUITE_P(WParams, ShowMessageTest,
                         ::testing::Values(ShowCase{0, false}, ShowCase{1, true}, ShowCase{7, true},
                                           ShowCase{0x100000000ull, true}, ShowCase{~0ull, true}));

TEST_F(BusyNoteControllerTest, ShowingTwiceShowsAgainWithoutOtherEffects) {
  controller.Handle(kShowMessage, 1);
  controller.Handle(kShowMessage, 1);
  EXPECT_TRUE(view.visible);
  EXPECT_EQ(view.shows, 2);
  EXPECT_TRUE(view.pictures.empty());
  EXPECT_EQ(view.closes, 0);
}

TEST_F(BusyNoteControllerTest, CloseMessageClosesWhateverItsWParam) {
  for (const std::uint64_t wParam : {0ull, 1ull, 4098ull}) {
    // Each value gets its own view and controller, since a closed controller no longer reacts.
    FakeView fresh;
    BusyNoteController note(fresh);
    note.Handle(kCloseMessage, wParam);
    EXPECT_EQ(fresh.closes, 1);
    EXPECT_TRUE(note.closed());
  }
}

TEST_F(BusyNoteControllerTest, OtherMessagesAreIgnored) {
  for (const std::uint32_t number : {0u, 4096u, 4099u, 1127u}) {
    for (const std::uint64_t wParam : {0ull, 1ull}) controller.Handle(number, wParam);
  }
  EXPECT_TRUE(view.visible);
  EXPECT_EQ(view.shows, 0);
  EXPECT_EQ(view.closes, 0);
  EXPECT_FALSE(controller.closed());
}

TEST_F(BusyNoteControllerTest, MainProgramGoneClosesOnTheNextTickWithoutAnotherPicture) {
  Ticks(2);
  controller.Tick(false);
  EXPECT_EQ(view.closes, 1);
  EXPECT_EQ(view.pictures, (std::vector<int>{1001, 1002}));
  EXPECT_TRUE(controller.closed());
}

TEST_F(BusyNoteControllerTest, NothingReachesTheViewAfterClosing) {
  controller.Handle(kCloseMessage, 0);
  Ticks(3);
  controller.Tick(false);
  controller.Handle(kShowMessage, 1);
  controller.Handle(kCloseMessage, 0);
  EXPECT_EQ(view.closes, 1);
  EXPECT_EQ(view.shows, 0);
  EXPECT_TRUE(view.pictures.empty());
}

}  // namespace
}  // namespace showcast::busynote
