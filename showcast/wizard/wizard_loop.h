// The headless wizard's event loop and its commands: the window's queued messages and timers run
// on the real clock between commands, and each command acts on the window as a user's click,
// choice or keystroke would, through the same controller the desktop window drives.
#pragma once

#include <functional>
#include <map>

#include "platform/clock.h"
#include "platform/message_queue.h"
#include "showcast/window/desktop_ports.h"
#include "showcast/window/main_window.h"
#include "showcast/wizard/text_view.h"
#include "showcast/wizard/wizard_script.h"

namespace showcast::app {

// How the wizard ends.
inline constexpr int kWizardDone = 0;            // quit, end of input, or the window ended the run
inline constexpr int kWizardExpectFailed = 1;    // an expect timed out or the run ended first
inline constexpr int kWizardBadScript = 2;       // a line that is no command, or no script to read
inline constexpr int kWizardStartFailed = 3;     // the start ended with a fatal message
inline constexpr int kWizardAlreadyRunning = 4;  // another copy of the program runs

// The window's timers, ticking on the clock while the loop runs.
class LoopTimers final : public TimerPort {
 public:
  explicit LoopTimers(platform::Clock& clock) : clock_(clock) {}
  void Start(int id, int periodMs) override;
  void Stop(int id) override;
  // The timers due now, each moved on by its period.
  std::vector<int> TakeDue();
  // How long until the next timer is due; nothing when none runs.
  std::optional<platform::Milliseconds> UntilNext() const;

 private:
  struct Timer {
    platform::Milliseconds period;
    platform::Milliseconds due;
  };
  platform::Clock& clock_;
  std::map<int, Timer> timers_;
};

class WizardLoop {
 public:
  WizardLoop(MainWindow& window, TextView& view, LoopTimers& timers, platform::MessageQueue& queue,
             platform::Clock& clock);

  // Runs the commands until a quit, the end of the lines or the end of the run; the exit code.
  int Run(LineSource& lines);
  // Makes the loop leave by Exit's route, between commands and during waits, once `requested`
  // holds (a signal asked the program to end).
  void StopWhen(std::function<bool()> requested) { stopRequested_ = std::move(requested); }
  // Runs the loop for `ms`, or until `done` holds or the run ends; whether `done` came to hold.
  bool RunFor(int ms, const std::function<bool()>& done = {});

 private:
  // Runs one command; the exit code when the wizard must stop.
  std::optional<int> Execute(const WizardCommand& command);
  void Click(const WizardCommand& command);
  void Select(const WizardCommand& command);
  void Type(const WizardCommand& command);
  void Press(const WizardCommand& command);
  void Tray(const WizardCommand& command);
  std::optional<int> Expect(const WizardCommand& command);
  // Whether a user could reach this control now; if not, says why.
  bool Reachable(int id, const std::string& what);
  // Delivers the queued messages and the due timers, then reports what changed.
  void Deliver();
  // The exit route, as "Exit" takes it, unless the run has already ended.
  void Quit();
  bool StopRequested() const { return stopRequested_ && stopRequested_(); }

  MainWindow& window_;
  TextView& view_;
  LoopTimers& timers_;
  platform::MessageQueue& queue_;
  platform::Clock& clock_;
  std::function<bool()> stopRequested_;
};

}  // namespace showcast::app
