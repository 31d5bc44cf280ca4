// The headless wizard's event loop on a virtual clock: the window's timers tick at their periods,
// workers' messages reach the window, and the text view prints the lamps' changes, not their
// blinks.
#include "showcast/wizard/wizard_loop.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/registered_messages.h"
#include "showcast/wizard/text_shell.h"

namespace showcast::app {
namespace {

class WizardLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view_.SetLampSource([this] {
      return LampFlags{window_.readyLampOn(), window_.notReadyLampOn()};
    });
    window_.Start();
  }

  void TearDown() override { std::fclose(out_); }

  // What the view printed so far.
  std::string Printed() {
    std::fflush(out_);
    std::string text;
    std::rewind(out_);
    char chunk[512];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, out_)) > 0;) {
      text.append(chunk, got);
    }
    return text;
  }
  static std::size_t Count(const std::string& text, const std::string& line) {
    std::size_t count = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
      ++count;
    }
    return count;
  }

  std::FILE* out_ = std::tmpfile();
  platform::VirtualClock clock_;
  platform::MessageQueue queue_;
  TextView view_{out_};
  NoTray tray_;
  LoopTimers timers_{clock_};
  TextBusyNote busyNote_{view_};
  MainWindow window_{{view_, tray_, timers_, busyNote_, queue_}, {}, "showcast"};
  WizardLoop loop_{window_, view_, timers_, queue_, clock_};
};

TEST_F(WizardLoopTest, TheBlinkTimerTicksAtItsPeriodAndOnlyLampChangesPrint) {
  window_.ShowScreen(Screen::kGatewayNotFound);
  loop_.RunFor(kBlinkPeriodMs - 1);
  EXPECT_FALSE(view_.IsControlVisible(control::kNotReadyLampLit)) << "no tick before 800 ms";
  loop_.RunFor(1);
  EXPECT_TRUE(view_.IsControlVisible(control::kNotReadyLampLit));
  loop_.RunFor(kBlinkPeriodMs);
  EXPECT_FALSE(view_.IsControlVisible(control::kNotReadyLampLit));
  EXPECT_TRUE(view_.IsControlVisible(control::kNotReadyLampDim));
  loop_.RunFor(10 * kBlinkPeriodMs);

  const std::string printed = Printed();
  EXPECT_EQ(Count(printed, "lamps: not-ready\n"), 1u) << printed;
  EXPECT_EQ(Count(printed, "screen: GatewayNotFound\n"), 1u) << printed;
}

TEST_F(WizardLoopTest, MessagesPostedByAnotherThreadReachTheWindowWhileTheLoopRuns) {
  window_.OnCommand(control::kHide);  // no tray: the window goes to the task bar
  loop_.RunFor(0);
  std::thread worker([this] { platform::PostMessage(queue_, message::kShowRunningWindow, 0, 0); });
  worker.join();
  loop_.RunFor(50);
  const std::string printed = Printed();
  EXPECT_NE(printed.find("window: minimized\nwindow: shown\n"), std::string::npos) << printed;
}

// The routes out a user at a terminal has, each taking Exit's route (the leaving runs once and the
// run ends), and the keys and tray actions that must not reach a window the user cannot see.
class WizardInputTest : public ::testing::Test {
 protected:
  // One run of the wizard's loop over `lines` with a window of its own; what it printed. The tray
  // is a printing one, or none (`withTray` false).
  std::string RunScript(const std::vector<std::string>& lines, bool withTray = true,
                        bool hideFirst = false) {
    std::FILE* out = std::tmpfile();
    platform::VirtualClock clock;
    platform::MessageQueue queue;
    TextView view(out);
    LoopTimers timers(clock);
    TextBusyNote busyNote(view);
    NoTray noTray;
    TextTray textTray(view);
    FlowHandlers flows;
    flows.leave = [this] { ++leaves_; };
    flows.presentingMessage = [this](const platform::Message& message) {
      if (message.number != platform::RegisterMessage(message::kHotKeyName)) return false;
      hotKeys_.push_back(message.lParam);
      return true;
    };
    TrayPort& tray = withTray ? static_cast<TrayPort&>(textTray) : noTray;
    MainWindow window({view, tray, timers, busyNote, queue}, flows, "showcast");
    window.Start();
    if (hideFirst) window.OnCommand(control::kHide);
    WizardLoop loop(window, view, timers, queue, clock);
    ScriptLines script(lines);
    EXPECT_EQ(loop.Run(script), kWizardDone);
    std::fflush(out);
    std::string text;
    std::rewind(out);
    char chunk[512];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, out)) > 0;) {
      text.append(chunk, got);
    }
    std::fclose(out);
    return text;
  }

  int leaves_ = 0;
  std::vector<std::intptr_t> hotKeys_;
};

TEST_F(WizardInputTest, EveryExitRouteLeavesOnceAndEndsTheRun) {
  for (const char* route : {"press Esc", "tray Exit", "close", "click Exit", "quit"}) {
    SCOPED_TRACE(route);
    leaves_ = 0;
    const std::string printed = RunScript({route, "click Next"});
    EXPECT_EQ(leaves_, 1);
    EXPECT_NE(printed.find("run: ended"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("command: click Next"), std::string::npos)
        << "nothing runs after the exit: " << printed;
    EXPECT_NE(printed.find("tray: removed"), std::string::npos) << printed;
  }
}

TEST_F(WizardInputTest, TheTrayShowsItsIconAndOpensTheHiddenWindow) {
  const std::string printed =
      RunScript({"press Esc", "tray Open", "press HotKey", "wait 10"}, true, true);
  EXPECT_NE(printed.find("window: hidden\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("ignored: press Esc: the window is not shown\n"), std::string::npos)
      << printed;
  EXPECT_NE(printed.find("command: tray Open\nwindow: shown\n"), std::string::npos) << printed;
  // The hot key reaches the window whether or not it is shown, with the code the hook reports.
  EXPECT_EQ(hotKeys_, std::vector<std::intptr_t>{message::kHotKeyCode});
  EXPECT_EQ(leaves_, 1) << "the end of the script quits";
}

TEST_F(WizardInputTest, WithoutATrayTheTrayActionsAreRefused) {
  const std::string printed = RunScript({"tray Exit", "tray Open"}, false, true);
  EXPECT_NE(printed.find("window: minimized\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("ignored: tray Exit: there is no tray icon\n"), std::string::npos)
      << printed;
  EXPECT_NE(printed.find("ignored: tray Open: there is no tray icon\n"), std::string::npos)
      << printed;
  EXPECT_EQ(leaves_, 1) << "only the end of the script left";
}

TEST(WizardScript, TheNewCommandsParseAndBadOnesSayWhatTheyTake) {
  struct Case {
    const char* line;
    std::optional<WizardCommandKind> kind;
    const char* error;
  };
  const Case cases[] = {
      {"press Esc", WizardCommandKind::kPress, ""},
      {"press HotKey", WizardCommandKind::kPress, ""},
      {"press F1", std::nullopt, "line 1: press needs a key: Esc, HotKey"},
      {"tray Exit", WizardCommandKind::kTray, ""},
      {"tray Open", WizardCommandKind::kTray, ""},
      {"tray", std::nullopt, "line 1: tray needs Open or Exit"},
      {"close", WizardCommandKind::kClose, ""},
      {"close now", std::nullopt, "line 1: close takes nothing after it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const ParsedLine parsed = ParseWizardLine(c.line, 1);
    EXPECT_EQ(parsed.error, c.error);
    ASSERT_EQ(parsed.command.has_value(), c.kind.has_value());
    if (c.kind) {
      EXPECT_EQ(parsed.command->kind, *c.kind);
    }
  }
}

}  // namespace
}  // namespace showcast::app
