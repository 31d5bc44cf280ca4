// The main window's controller against an in-memory view: the screens as the layout table gives
// them, the High-Speed Mode switch, the picture-mode pair, the password field, the lamps, the
// pointer highlight, the tray and the exit.
#include "showcast/window/main_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "showcast/window/options_dialog.h"
#include "tests/window/fake_desktop.h"

namespace showcast::app {
namespace {

using namespace control;
using testing::FakeBusyNote;
using testing::FakeShell;
using testing::FakeTimers;
using testing::FakeTray;
using testing::FakeView;

// Drives MainWindow through the calls a GUI would make and checks the effects in the fakes. Tests
// call Start first, since it sets up the Welcome screen, the tray icon and the blink timer.
// Effects that the window posts to itself wait in queue_ until Pump hands them back, so a test may
// look at the raw messages or let them act. Tests that compare several starting points build a
// FakeShell for each one and leave the fixture's own window unused.
class MainWindowTest : public ::testing::Test {
 protected:
  // Ports() and Flows() run while the fixture is still being built; this works because the members
  // they use are declared before window_.
  MainWindowTest() : window_(Ports(), Flows(), "showcast") {}

  ShellPorts Ports() { return {view_, tray_, timers_, busyNote_, queue_}; }
  // Sets three handlers and leaves the rest empty, which lets a test click a button whose flow is
  // not connected.
  FlowHandlers Flows() {
    FlowHandlers flows;
    flows.next = [this] { ++nextRuns_; };
    flows.releaseHooks = [this] { exitSteps_.push_back("hooks"); };
    flows.leave = [this] { exitSteps_.push_back("leave"); };
    return flows;
  }

  // Hands every queued message to the window, as the GUI thread does.
  void Pump() {
    while (auto message = queue_.TryTake()) window_.OnMessage(*message);
  }

  FakeView view_;
  FakeTray tray_;
  FakeTimers timers_;
  FakeBusyNote busyNote_;
  platform::MessageQueue queue_;
  int nextRuns_ = 0;
  // Both exit handlers write to one list, so their order can be checked as well as their number.
  std::vector<std::string> exitSteps_;
  MainWindow window_;
};

TEST_F(MainWindowTest, StartArmsTheWelcomeScreenTrayAndBlinkTimer) {
  window_.Start();
  EXPECT_EQ(window_.screen(), Screen::kWelcome);
  EXPECT_EQ(window_.wizardState(), 0);
  EXPECT_EQ(view_.background, background::kWelcome);
  EXPECT_EQ(view_.visible(), (std::set<int>{kHide, kExit, kUseAdHoc, kNext, 1070}));
  // These buttons are not visible on the Welcome screen; their enabled state is kept separately
  // from their visibility.
  for (const int id : {kSend, kStop, kHOption, kLOption}) {
    EXPECT_FALSE(view_.IsControlEnabled(id)) << id;
  }
  // The D picture stands for High-Speed Mode switched on, which is the mode after Start.
  EXPECT_EQ(view_.PictureOf(kUseAdHoc), "USEADHOCD");
  EXPECT_EQ(view_.PictureOf(kNext), "NEXTU");
  EXPECT_EQ(view_.PictureOf(kSend), "SENDX") << "disabled buttons show their disabled picture";
  EXPECT_EQ(view_.status, "Press Search to find KRV20 ...");
  EXPECT_EQ(tray_.icons.at(kTrayIconId), std::make_pair(128, std::string("showcast")));
  EXPECT_TRUE(window_.trayIconShown());
  EXPECT_EQ(timers_.running.at(kBlinkTimer), 800);
  EXPECT_EQ(window_.highSpeedMode(), 1);
  EXPECT_EQ(window_.options().settings.highSpeed, 1u);
  EXPECT_EQ(window_.options().settings.timerPolling, 1u);
  EXPECT_EQ(window_.options().settings.pollIntervalMs, 50u);
  EXPECT_EQ(window_.options().settings.autoDisconnect, 0u);
}

// A refused tray icon must not stop the start; the window just remembers that it has none.
TEST_F(MainWindowTest, ProgramRunsWithoutATray) {
  tray_.available = false;
  window_.Start();
  EXPECT_FALSE(window_.trayIconShown());
  EXPECT_EQ(window_.screen(), Screen::kWelcome);
}

// One row of the screen table. `visible` is compared as the complete set, while `disabled` names
// only the controls to check and may include hidden ones.
struct ScreenCase {
  const char* name;
  Screen screen;
  bool passwordNeeded;
  int wizardState;
  int background;
  std::set<int> visible;
  std::set<int> disabled;
};

// Each screen entered from the Welcome screen of a fresh start: the full set of visible controls,
// and the controls that must be disabled among those the screen names.
TEST_F(MainWindowTest, EveryScreenShowsExactlyItsControls) {
  // Wizard state 0 covers both the Welcome and the instructions screens, so the background number
  // is what tells those two rows apart.
  const std::vector<ScreenCase> cases = {
      {"welcome",
       Screen::kWelcome,
       false,
       0,
       135,
       {kHide, kExit, kUseAdHoc, kNext, 1070},
       {kSend, kStop, kHOption, kLOption}},
      {"network instructions",
       Screen::kNetworkInstructions,
       false,
       0,
       269,
       {kHide, kExit, kExit2, 1080, kSearch, 1084},
       {kUseAdHoc}},
      {"gateway selection",
       Screen::kGatewaySelection,
       false,
       1,
       184,
       {kHide, kExit, kGatewayList, kNext, 1070},
       {kUseAdHoc, kExit2, kSearch}},
      {"gateway selection with password",
       Screen::kGatewaySelection,
       true,
       1,
       184,
       {kHide, kExit, kGatewayList, kNext, 1070, kPasswordPicture, kPasswordField},
       {kUseAdHoc, kExit2, kSearch}},
      {"presentation options",
       Screen::kPresentationOptions,
       false,
       2,
       224,
       {kHide, kExit, kExit1, 1074, kSend, 1055, kStop, 1062, kHOption, kLOption, kRefresh},
       {kStop, kGatewayList, kExit2, kSearch, kUseAdHoc}},
      {"gateway not found",
       Screen::kGatewayNotFound,
       false,
       3,
       225,
       {kHide, kExit, kUseAdHoc, kExit2, 1080, kSearch, 1084},
       {}},
  };
  for (const ScreenCase& c : cases) {
    // A new window for each row, because controls left over from an earlier screen would spoil the
    // exact comparison of the visible set.
    FakeShell shell;
    FakeView& view = shell.view;
    MainWindow& window = shell.window;
    window.Start();
    window.ShowScreen(c.screen, c.passwordNeeded);
    EXPECT_EQ(window.wizardState(), c.wizardState) << c.name;
    EXPECT_EQ(view.background, c.background) << c.name;
    EXPECT_EQ(view.visible(), c.visible) << c.name;
    for (const int id : c.disabled) EXPECT_FALSE(view.IsControlEnabled(id)) << c.name << " " << id;
    for (const int id : c.visible) {
      // A control can be shown and disabled at once: kStop is in both sets on the presentation
      // options, so it is skipped here.
      if (!c.disabled.contains(id)) {
        EXPECT_TRUE(view.IsControlEnabled(id)) << c.name << " " << id;
      }
    }
  }
}

// Entering the screen picks kHOption by default, but a choice made earlier by the user has to
// survive leaving and coming back.
TEST_F(MainWindowTest, PresentationOptionsChoosesBasicColourUnlessTrueColourIsChosen) {
  window_.Start();
  window_.ShowScreen(Screen::kPresentationOptions);
  EXPECT_TRUE(view_.IsButtonPushed(kHOption));
  EXPECT_TRUE(window_.button(kHOption).latched);
  EXPECT_TRUE(window_.readyLampOn());
  EXPECT_FALSE(window_.notReadyLampOn());

  // The choice is made before moving to another screen, so the return below would show a default
  // that overwrote it.
  window_.OnCommand(kLOption);
  window_.ShowScreen(Screen::kGatewayNotFound);
  EXPECT_FALSE(window_.readyLampOn());
  EXPECT_TRUE(window_.notReadyLampOn());
  window_.ShowScreen(Screen::kPresentationOptions);
  EXPECT_TRUE(view_.IsButtonPushed(kLOption));
  EXPECT_FALSE(view_.IsButtonPushed(kHOption)) << "the chosen True Color stays chosen";
}

// Two clicks take the mode from 1 to 0 and back to 1, with the picture following each time.
TEST_F(MainWindowTest, HighSpeedSwitchFlipsItsPictureUnlessXpWepRefusesIt) {
  window_.Start();
  window_.OnCommand(kUseAdHoc);
  EXPECT_EQ(window_.highSpeedMode(), 0);
  EXPECT_EQ(view_.PictureOf(kUseAdHoc), "USEADHOCU");
  EXPECT_EQ(view_.PictureOf(kUseAdHoc, true), "USEADHOCU") << "one picture for every state";
  window_.OnCommand(kUseAdHoc);
  EXPECT_EQ(window_.highSpeedMode(), 1);
  EXPECT_EQ(view_.PictureOf(kUseAdHoc), "USEADHOCD");
  EXPECT_TRUE(view_.messages.empty());

  // The mode is 1 at this point, so an accepted click would give 0; the refusal shows as an
  // unchanged 1 and one message.
  window_.setXpWepActive(true);
  window_.OnCommand(kUseAdHoc);
  EXPECT_EQ(window_.highSpeedMode(), 1);
  EXPECT_EQ(view_.PictureOf(kUseAdHoc), "USEADHOCD");
  ASSERT_EQ(view_.messages.size(), 1u);
  EXPECT_EQ(
      view_.messages[0].text,
      "KRV20 player cannot support WEP mode in Windows XP.\nOnly High-Speed Mode is supported.");
  EXPECT_EQ(view_.messages[0].caption, "Caution");
  EXPECT_EQ(view_.messages[0].icon, MessageIcon::kInformation);
}

TEST_F(MainWindowTest, ForcedHighSpeedModeLocksTheSwitchOnSelected) {
  window_.Start();
  // Switches the mode to 0 first, so that the 1 below can only come from the forcing call.
  window_.OnCommand(kUseAdHoc);
  window_.ForceHighSpeedMode();
  EXPECT_EQ(window_.highSpeedMode(), 1);
  EXPECT_EQ(view_.PictureOf(kUseAdHoc), "USEADHOCD");
  EXPECT_FALSE(view_.IsControlEnabled(kUseAdHoc));
}

TEST_F(MainWindowTest, PictureModeButtonsActAsARadioPairAndEndEveryHighlight) {
  window_.Start();
  window_.ShowScreen(Screen::kPresentationOptions);
  struct Step {
    int click;
    bool hPushed;
    bool lPushed;
    std::uint32_t highSpeed;
  };
  // The second kHOption click in a row shows that clicking the chosen button keeps it chosen
  // instead of toggling it off.
  for (const Step& step : {Step{kLOption, false, true, 0}, Step{kHOption, true, false, 1},
                           Step{kHOption, true, false, 1}, Step{kLOption, false, true, 0}}) {
    window_.OnCommand(step.click);
    EXPECT_EQ(view_.IsButtonPushed(kHOption), step.hPushed) << step.click;
    EXPECT_EQ(view_.IsButtonPushed(kLOption), step.lPushed) << step.click;
    EXPECT_EQ(window_.button(kHOption).latched, step.hPushed);
    EXPECT_EQ(window_.button(kLOption).latched, step.lPushed);
    EXPECT_EQ(window_.options().settings.highSpeed, step.highSpeed);
    // A set of control ids taken from lParam, so the size counts different buttons even if one of
    // them got several messages.
    std::set<std::intptr_t> ended;
    // Takes the messages directly instead of calling Pump, so they are inspected without the
    // window acting on them, and the next step starts with an empty queue.
    while (auto message = queue_.TryTake()) {
      EXPECT_EQ(message->number, message::kHoverEnd);
      EXPECT_EQ(message->wParam, 0u) << "the focus goes back to the window";
      ended.insert(message->lParam);
    }
    EXPECT_EQ(ended.size(), 11u) << "every hover button gets the end of the highlight";
    // The High-Speed Mode switch is outside the hover group and gets no such message.
    EXPECT_FALSE(ended.contains(kUseAdHoc));
  }
}

TEST_F(MainWindowTest, PasswordFieldClearsOnFocusAndTurnsRedAfterASessionRefusal) {
  window_.Start();
  window_.ShowScreen(Screen::kGatewaySelection, true);
  // Typed text is placed straight into the fake, so the clearing on focus has something to remove.
  view_.password = "secret";
  window_.OnCommand(kPasswordField, Notification::kFocusReceived);
  EXPECT_EQ(view_.password, "");

  // The argument decides whether the refusal marks the field: false shows the message only, true
  // also turns the text red and withdraws the acceptance.
  window_.RefusePassword(false);
  EXPECT_TRUE(window_.passwordAccepted()) << "the join flow's refusal leaves the colour alone";
  EXPECT_FALSE(view_.passwordRed);
  window_.RefusePassword(true);
  EXPECT_FALSE(window_.passwordAccepted());
  EXPECT_TRUE(view_.passwordRed);
  // Both refusals show a message, so the one from the session is at index 1.
  ASSERT_EQ(view_.messages.size(), 2u);
  EXPECT_EQ(view_.messages[1].text, "Incorrect password, please click Ok to try again.");
  EXPECT_EQ(view_.messages[1].caption, "Error");
  EXPECT_EQ(view_.messages[1].icon, MessageIcon::kStop);
  EXPECT_TRUE(view_.windowShown);
}

TEST_F(MainWindowTest, LampsBlinkOnTheTimerAndStayDarkWhenOff) {
  window_.Start();
  // Collects whichever of the four lamp pictures are visible, so a single comparison also proves
  // that the others are dark.
  const auto lamps = [this] {
    std::set<int> lit;
    for (const int id : {kReadyLampLit, kReadyLampDim, kNotReadyLampLit, kNotReadyLampDim}) {
      if (view_.IsControlVisible(id)) lit.insert(id);
    }
    return lit;
  };
  // The Welcome screen has neither lamp on, so a tick lights nothing.
  window_.OnTimer(kBlinkTimer);
  EXPECT_TRUE(lamps().empty());

  window_.ShowScreen(Screen::kGatewayNotFound);
  // The first tick after the screen appears shows the lit picture, and later ticks alternate with
  // the dim one.
  const std::vector<std::set<int>> notReady = {
      {kNotReadyLampLit}, {kNotReadyLampDim}, {kNotReadyLampLit}};
  for (const auto& expected : notReady) {
    window_.OnTimer(kBlinkTimer);
    EXPECT_EQ(lamps(), expected);
  }
  // The last not-ready tick ended on lit, yet the first ready tick shows lit again and not dim,
  // and the not-ready pictures are gone.
  window_.ShowScreen(Screen::kPresentationOptions);
  window_.OnTimer(kBlinkTimer);
  EXPECT_EQ(lamps(), (std::set<int>{kReadyLampLit}));
  window_.OnTimer(kBlinkTimer);
  EXPECT_EQ(lamps(), (std::set<int>{kReadyLampDim}));
  window_.OnTimer(4096);
  EXPECT_EQ(lamps(), (std::set<int>{kReadyLampDim})) << "other timers leave the lamps alone";
}

// Hovering takes effect at once, whereas its end is checked after the queue has been pumped.
TEST_F(MainWindowTest, HoverPushesTheButtonShowsItsLabelAndBackgroundMoveEndsIt) {
  window_.Start();
  window_.OnButtonMouseMove(kNext);
  EXPECT_TRUE(view_.handCursor);
  EXPECT_EQ(view_.PictureOf(kNext), "NEXTD");
  // Control 1068 is the label shown during the highlight; 1070 is the normal label, which must be
  // visible once the highlight ends.
  EXPECT_TRUE(view_.IsControlVisible(1068));

  window_.OnBackgroundMouseMove();
  Pump();
  EXPECT_EQ(view_.PictureOf(kNext), "NEXTU");
  EXPECT_FALSE(view_.IsControlVisible(1068));
  EXPECT_TRUE(view_.IsControlVisible(1070));
  EXPECT_NE(std::find(view_.redrawn.begin(), view_.redrawn.end(), 1070), view_.redrawn.end())
      << "the visible normal label is drawn again";

  window_.OnButtonMouseMove(kUseAdHoc);
  EXPECT_FALSE(view_.IsButtonPushed(kUseAdHoc)) << "the switch takes no part in the highlight";
}

TEST_F(MainWindowTest, LatchedButtonStaysPushedAndAClickedButtonGivesUpTheFocus) {
  window_.Start();
  window_.ShowScreen(Screen::kPresentationOptions);
  // kHOption is already latched by entering the screen, so the end of the hover must not release
  // it as it released kNext in the hover test.
  window_.OnButtonMouseMove(kHOption);
  window_.OnBackgroundMouseMove();
  Pump();
  EXPECT_TRUE(view_.IsButtonPushed(kHOption)) << "a latched choice stays pushed";

  // Move, press and command together make up a full click, in the order a real mouse would cause
  // them.
  window_.OnButtonMouseMove(kRefresh);
  window_.OnButtonMouseDown(kRefresh);
  window_.OnCommand(kRefresh);
  // The fake does not move the focus on a click, so the test sets it by hand to show the window
  // taking it back.
  view_.focus = kRefresh;
  window_.OnBackgroundMouseMove();
  Pump();
  EXPECT_EQ(view_.focus, kMainWindow);
  EXPECT_FALSE(window_.button(kRefresh).clicked);
}

TEST_F(MainWindowTest, TrayLeftClickShowsTheWindowOnlyWhileBusyNoteIsHidden) {
  window_.Start();
  // The fake window starts as shown, so it is hidden by hand to make the click's effect visible.
  view_.windowShown = false;
  busyNote_.visible = true;
  // The icon's id travels in wParam and the mouse message in lParam.
  window_.OnMessage({message::kTrayNotification, kTrayIconId, message::kMouseLeftDown, {}});
  EXPECT_FALSE(view_.windowShown);
  busyNote_.visible = false;
  window_.OnMessage({message::kTrayNotification, kTrayIconId, message::kMouseLeftDown, {}});
  EXPECT_TRUE(view_.windowShown);
}

TEST_F(MainWindowTest, TrayRightClickOpensTheMenuAndItsExitEndsTheProgram) {
  window_.Start();
  window_.OnMessage({message::kTrayNotification, kTrayIconId, message::kMouseRightDown, {}});
  EXPECT_EQ(tray_.menusShown, 1);
  EXPECT_EQ(view_.broughtToFront, 1);
  auto posted = queue_.TryTake();
  ASSERT_TRUE(posted);
  // The closing message is posted after the menu returns, and taking it here empties the queue for
  // the next check.
  EXPECT_EQ(posted->number, message::kTrayMenuDone);

  tray_.menuWorks = false;
  // The attempt raises menusShown to 2 although the menu fails, which is why the unrelated mouse
  // message below must leave it at 2.
  window_.OnMessage({message::kTrayNotification, kTrayIconId, message::kMouseRightDown, {}});
  EXPECT_FALSE(queue_.TryTake()) << "no closing message for a menu that was not shown";
  window_.OnMessage({message::kTrayNotification, kTrayIconId, 0x0200, {}});
  EXPECT_EQ(tray_.menusShown, 2) << "other mouse messages are ignored";

  window_.OnCommand(command::kTrayExit);
  EXPECT_TRUE(window_.ended());
}

TEST_F(MainWindowTest, EveryExitRunsTheSameSequenceOnce) {
  // Each way out is stored as a call on the window, so all of them can be held to the same
  // expectations.
  const std::vector<std::pair<const char*, std::function<void(MainWindow&)>>> exits = {
      {"Exit", [](MainWindow& w) { w.OnCommand(kExit); }},
      {"Exit1", [](MainWindow& w) { w.OnCommand(kExit1); }},
      {"Exit2", [](MainWindow& w) { w.OnCommand(kExit2); }},
      {"tray Exit", [](MainWindow& w) { w.OnCommand(command::kTrayExit); }},
      {"Esc", [](MainWindow& w) { w.OnCancel(); }},
  };
  for (const auto& [name, exit] : exits) {
    std::vector<std::string> steps;
    // The handlers must exist before the shell, so they reach its tray through this pointer, which
    // is set once the shell is built and before any exit runs.
    const FakeTray* trayAtLeave = nullptr;
    FlowHandlers flows;
    flows.releaseHooks = [&] { steps.push_back("hooks"); };
    flows.leave = [&] {
      // Checks the order: the tray icon has to be gone by the time leave runs, otherwise the
      // recorded step differs from the expected one.
      steps.push_back(trayAtLeave->icons.empty() ? "leave" : "leave with tray");
    };
    FakeShell shell(flows);
    trayAtLeave = &shell.tray;
    FakeView& view = shell.view;
    FakeTray& tray = shell.tray;
    FakeTimers& timers = shell.timers;
    FakeBusyNote& busyNote = shell.busyNote;
    MainWindow& window = shell.window;
    window.Start();
    exit(window);
    // The second call must add nothing; a repeated sequence would double the steps, the posted
    // close message and endRuns.
    exit(window);
    EXPECT_TRUE(window.ended()) << name;
    EXPECT_TRUE(tray.icons.empty()) << name;
    EXPECT_EQ(steps, (std::vector<std::string>{"hooks", "leave"})) << name;
    EXPECT_FALSE(timers.running.contains(kBlinkTimer)) << name;
    EXPECT_FALSE(view.windowShown) << name;
    EXPECT_EQ(busyNote.posted,
              (std::vector<std::pair<std::uint32_t, std::uintptr_t>>{{message::kBusyNoteClose, 0}}))
        << name;
    EXPECT_EQ(view.endRuns, 1) << name;
  }
}

TEST_F(MainWindowTest, EnterDoesNothingHideHidesAndAboutAnswersItsCommandRange) {
  window_.Start();
  // Enter must not count as an exit, unlike Esc.
  window_.OnConfirm();
  EXPECT_FALSE(window_.ended());
  EXPECT_TRUE(view_.windowShown);
  window_.OnCommand(kHide);
  EXPECT_FALSE(view_.windowShown);
  // With a tray icon present the window is hidden completely instead of minimised.
  EXPECT_FALSE(view_.windowMinimized);
  EXPECT_FALSE(window_.ended());

  // The values from 0x10 to 0x1F differ only in their low four bits, and both ends of that range
  // must open the About box.
  for (const std::uint32_t systemCommand : {0x10u, 0x11u, 0x1Fu})
    window_.OnSystemCommand(systemCommand);
  EXPECT_EQ(view_.aboutShown, 3);
  // 0x20 is the first value past the range; the count carries on from above, so it has to stay at
  // 3.
  for (const std::uint32_t systemCommand : {0x20u, 0xF060u, 0x0u})
    window_.OnSystemCommand(systemCommand);
  EXPECT_EQ(view_.aboutShown, 3);
}

TEST_F(MainWindowTest, WithoutATrayHideMinimisesAndASecondStartBringsTheWindowBack) {
  tray_.available = false;
  window_.Start();
  window_.OnCommand(kHide);
  EXPECT_TRUE(view_.windowShown) << "hidden with no tray icon to bring it back";
  EXPECT_TRUE(view_.windowMinimized);
  EXPECT_FALSE(window_.ended());

  // Hides the fake directly, because kHide left the window shown and the check below would
  // otherwise pass without any action.
  view_.HideWindow();
  window_.OnMessage({message::kShowRunningWindow, 0, 0, {}});
  EXPECT_TRUE(view_.windowShown);
  EXPECT_FALSE(window_.ended());
}

TEST_F(MainWindowTest, FlowButtonsReachTheirHandlers) {
  window_.Start();
  window_.OnCommand(kNext);
  // Search belongs to this screen; it runs the same handler as Next, so the two clicks give 2.
  window_.ShowScreen(Screen::kGatewayNotFound);
  window_.OnCommand(kSearch);
  EXPECT_EQ(nextRuns_, 2);
  window_.OnCommand(kSend);  // no handler connected: nothing happens
  EXPECT_FALSE(window_.ended());
}

TEST_F(MainWindowTest, LeavingThePresentationOptionsLeavesNoneOfTheirControlsBehind) {
  // A search started by Refresh may end on either screen; Exit1 lies exactly under Exit2.
  for (const Screen next : {Screen::kGatewaySelection, Screen::kGatewayNotFound}) {
    // Starts afresh for each destination, so the first one cannot clear away controls that the
    // second should have removed.
    FakeShell shell;
    shell.window.Start();
    shell.window.ShowScreen(Screen::kPresentationOptions);
    shell.window.ShowScreen(next);
    // This list includes the labels 1074, 1055 and 1062; the enabled check below covers just the
    // buttons.
    for (const int id : {kExit1, 1074, kSend, 1055, kStop, 1062, kHOption, kLOption, kRefresh}) {
      EXPECT_FALSE(shell.view.IsControlVisible(id)) << WizardStateOf(next) << " " << id;
    }
    for (const int id : {kExit1, kSend, kStop, kHOption, kLOption, kRefresh}) {
      EXPECT_FALSE(shell.view.IsControlEnabled(id)) << WizardStateOf(next) << " " << id;
    }
  }
}

TEST_F(MainWindowTest, BusyDisablesTheWindowBehindBusyNoteUntilItEnds) {
  window_.Start();
  window_.BusyStart();
  EXPECT_FALSE(view_.windowEnabled);
  // Earlier steps may already have redrawn the window, so the test compares with a count taken
  // just before BusyEnd.
  const int redrawsBefore = view_.windowRedraws;
  window_.BusyEnd();
  EXPECT_TRUE(view_.windowEnabled);
  EXPECT_GT(view_.windowRedraws, redrawsBefore);
  // The same message shows and hides BusyNote: wParam 1 for show, 0 for hide.
  EXPECT_EQ(busyNote_.posted, (std::vector<std::pair<std::uint32_t, std::uintptr_t>>{
                                  {message::kBusyNoteShow, 1}, {message::kBusyNoteShow, 0}}));
}

TEST_F(MainWindowTest, JoinRefusalBringsTheWindowBackWithoutTheSessionsRedText) {
  window_.Start();
  // Disables the window first, so finding it enabled afterwards proves that the refusal ended the
  // busy state.
  window_.BusyStart();
  window_.RefuseJoinPassword();
  ASSERT_EQ(view_.messages.size(), 1u);
  EXPECT_EQ(view_.messages[0].text, "Incorrect password, please click Ok to try again.");
  EXPECT_EQ(view_.messages[0].caption, "Error");
  EXPECT_TRUE(view_.windowEnabled);
  EXPECT_TRUE(view_.windowShown);
  EXPECT_EQ(busyNote_.posted.back(), std::make_pair(message::kBusyNoteShow, std::uintptr_t{0}));
  EXPECT_FALSE(view_.passwordRed);
  EXPECT_TRUE(window_.passwordAccepted());
  EXPECT_FALSE(window_.ended());
}

TEST_F(MainWindowTest, FatalJoinFailureShowsItsErrorThenRunsTheExitOnce) {
  window_.Start();
  // The failure strikes during the busy state; BusyNote must be told to close, as the last message
  // it gets.
  window_.BusyStart();
  window_.FailAndExit("Cannot obtain IP address");
  ASSERT_EQ(view_.messages.size(), 1u);
  EXPECT_EQ(view_.messages[0].caption, "Error");
  EXPECT_EQ(view_.messages[0].icon, MessageIcon::kStop);
  EXPECT_TRUE(window_.ended());
  EXPECT_EQ(exitSteps_, (std::vector<std::string>{"hooks", "leave"}));
  EXPECT_EQ(view_.endRuns, 1);
  EXPECT_EQ(busyNote_.posted.back(), std::make_pair(message::kBusyNoteClose, std::uintptr_t{0}));
}

TEST_F(MainWindowTest, WizardStateCanStayOnSelectionBehindThePresentationOptions) {
  window_.Start();
  window_.ShowPresentationOptions();
  EXPECT_EQ(window_.WizardState(), 2);
  // Changes the number alone: the screen stays on the presentation options until a Show call sets
  // both again.
  window_.SetWizardState(1);
  EXPECT_EQ(window_.screen(), Screen::kPresentationOptions);
  EXPECT_EQ(window_.WizardState(), 1);
  window_.ShowGatewayNotFound();
  EXPECT_EQ(window_.WizardState(), 3);
}

TEST_F(MainWindowTest, EmptyingTheGatewayListHidesItUntilAScreenShowsItAgain) {
  window_.Start();
  window_.ShowGatewaySelection(false);
  window_.AddGatewayListRow("KRV20-1 ( 0011 )");
  // Removes the rows and also hides and disables the list control, so an empty list is not left on
  // the screen.
  window_.ClearGatewayList();
  EXPECT_TRUE(view_.listRows.empty());
  EXPECT_FALSE(view_.IsControlVisible(kGatewayList));
  EXPECT_FALSE(view_.IsControlEnabled(kGatewayList));
  // Showing the selection screen restores the list; the argument true brings the password field
  // with it.
  window_.ShowGatewaySelection(true);
  EXPECT_TRUE(view_.IsControlVisible(kGatewayList));
  EXPECT_TRUE(view_.IsControlEnabled(kGatewayList));
  EXPECT_TRUE(view_.IsControlVisible(kPasswordField));
}

TEST(DisplayModeIndexTest, FollowsTheScreenWidth) {
  // Widths are matched exactly: 1152 lies between 1024 and 1280 yet gives 4, the same as 640,
  // which is below them all.
  const std::pair<int, int> cases[] = {{800, 0}, {1024, 1}, {1280, 2}, {1152, 4}, {640, 4}};
  for (const auto& [width, index] : cases)
    EXPECT_EQ(DisplayModeIndexForWidth(width), index) << width;
}

TEST(ButtonPictureTest, DrawingRuleFallsBackToTheNormalPicture) {
  // The names are built from the caption in capitals plus a letter for the state; the flag says
  // whether a disabled picture exists, and without one that name is empty.
  const ButtonPictures full = PicturesForCaption("Send", true);
  EXPECT_EQ(full.normal, "SENDU");
  const ButtonPictures hide = PicturesForCaption("Hide", false);
  EXPECT_EQ(hide.disabled, "");
  struct Case {
    ButtonLook look;
    const char* full;
    const char* hide;
  };
  // Disabled outranks pushed, and pushed outranks focused, but an empty name is passed over. With
  // all three set, Send gives SENDX, while Hide has no disabled picture and falls to HIDED.
  const Case cases[] = {
      {{false, false, false}, "SENDU", "HIDEU"}, {{true, false, false}, "SENDX", "HIDEU"},
      {{true, true, true}, "SENDX", "HIDED"},    {{false, true, true}, "SENDD", "HIDED"},
      {{false, false, true}, "SENDF", "HIDEF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseButtonPicture(full, c.look), c.full);
    EXPECT_EQ(ChooseButtonPicture(hide, c.look), c.hide);
  }
  // With a single name each state falls through to it, which is how the High-Speed Mode switch
  // keeps one picture whether focused or not.
  const ButtonPictures onlyNormal{"USEADHOCD", "", "", ""};
  EXPECT_EQ(ChooseButtonPicture(onlyNormal, {true, true, true}), "USEADHOCD");
}

}  // namespace
}  // namespace showcast::app
