// The headless wizard's event loop on a virtual clock: the window's timers tick at their periods,
// workers' messages reach the window, and the text view prints the lamps' changes, not their
// blinks.
#include "showcast/app/wizard_loop.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

#include "showcast/app/text_shell.h"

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

}  // namespace
}  // namespace showcast::app
