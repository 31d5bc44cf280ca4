#include "showcast/wizard/wizard_loop.h"

#include <algorithm>

#include "platform/registered_messages.h"

namespace showcast::app {
namespace {

using platform::Milliseconds;

// The longest the loop sleeps at a time, so that new input is read soon after it comes.
constexpr Milliseconds kIdleStep{20};

}  // namespace

void LoopTimers::Start(int id, int periodMs) {
  const Milliseconds period(std::max(periodMs, 1));
  timers_[id] = {period, clock_.Now() + period};
}

void LoopTimers::Stop(int id) {
  timers_.erase(id);
}

std::vector<int> LoopTimers::TakeDue() {
  const Milliseconds now = clock_.Now();
  std::vector<int> due;
  for (auto& [id, timer] : timers_) {
    if (timer.due > now) continue;
    due.push_back(id);
    // A timer that fell behind ticks once, as a window's timer does, not once for each period.
    timer.due = std::max(timer.due + timer.period, now + Milliseconds(1));
  }
  return due;
}

std::optional<Milliseconds> LoopTimers::UntilNext() const {
  if (timers_.empty()) return std::nullopt;
  const Milliseconds now = clock_.Now();
  Milliseconds next = Milliseconds::max();
  for (const auto& [id, timer] : timers_) next = std::min(next, timer.due);
  return std::max(next - now, Milliseconds(0));
}

WizardLoop::WizardLoop(MainWindow& window, TextView& view, LoopTimers& timers,
                       platform::MessageQueue& queue, platform::Clock& clock)
    : window_(window), view_(view), timers_(timers), queue_(queue), clock_(clock) {
  // The control that had the focus before a box gets it back after it; the password field empties
  // when it does, as on the desktop.
  view_.SetFocusReturnHandler([this](int id) {
    if (id == control::kPasswordField) {
      window_.OnCommand(control::kPasswordField, Notification::kFocusReceived);
    }
  });
}

void WizardLoop::Deliver() {
  while (!view_.RunEnded()) {
    std::optional<platform::Message> message = queue_.TryTake();
    if (!message) break;
    window_.OnMessage(*message);
  }
  for (const int id : timers_.TakeDue()) {
    if (view_.RunEnded()) break;
    window_.OnTimer(id);
  }
  view_.Report();
}

bool WizardLoop::RunFor(int ms, const std::function<bool()>& done) {
  const Milliseconds end = clock_.Now() + Milliseconds(ms);
  for (;;) {
    Deliver();
    if (done && done()) return true;
    if (view_.RunEnded() || StopRequested()) return false;
    const Milliseconds now = clock_.Now();
    if (now >= end) return false;
    Milliseconds wait = std::min(end - now, kIdleStep);
    if (const auto next = timers_.UntilNext()) wait = std::min(wait, *next);
    if (std::optional<platform::Message> message = queue_.Take(wait, clock_)) {
      window_.OnMessage(*message);
    }
  }
}

int WizardLoop::Run(LineSource& lines) {
  view_.Report();
  int lineNumber = 0;
  std::string line;
  while (!view_.RunEnded()) {
    if (StopRequested()) {
      view_.Event("signal: leaving");
      Quit();
      return kWizardDone;
    }
    const LineSource::Status status = lines.Next(line);
    if (status == LineSource::Status::kEnd) break;
    if (status == LineSource::Status::kNotYet) {
      RunFor(static_cast<int>(kIdleStep.count()));
      continue;
    }
    const ParsedLine parsed = ParseWizardLine(line, ++lineNumber);
    if (!parsed.command) {
      if (parsed.error.empty()) continue;
      view_.Event("script error: " + parsed.error);
      Quit();
      return kWizardBadScript;
    }
    if (const std::optional<int> stop = Execute(*parsed.command)) return *stop;
  }
  Quit();
  return kWizardDone;
}

std::optional<int> WizardLoop::Execute(const WizardCommand& command) {
  Deliver();
  switch (command.kind) {
    case WizardCommandKind::kClick:
      view_.Event("command: click " + command.text);
      Click(command);
      break;
    case WizardCommandKind::kSelect:
      view_.Event("command: select " + std::to_string(command.number));
      Select(command);
      break;
    case WizardCommandKind::kType:
      // What goes into the password field is printed as the field shows it.
      view_.Event("command: type " + std::string(command.text.size(), '*'));
      Type(command);
      break;
    case WizardCommandKind::kPress:
      view_.Event("command: press " + command.text);
      Press(command);
      break;
    case WizardCommandKind::kTray:
      view_.Event("command: tray " + command.text);
      Tray(command);
      break;
    case WizardCommandKind::kClose:
      view_.Event("command: close");
      // The desktop closing the window leaves as Exit does.
      window_.OnCommand(control::kExit);
      break;
    case WizardCommandKind::kWait:
      view_.Event("command: wait " + std::to_string(command.number));
      RunFor(command.number);
      break;
    case WizardCommandKind::kExpect:
      view_.Event("command: expect " + command.text + " " + std::to_string(command.number));
      return Expect(command);
    case WizardCommandKind::kQuit:
      view_.Event("command: quit");
      Quit();
      return kWizardDone;
  }
  view_.Report();
  return std::nullopt;
}

bool WizardLoop::Reachable(int id, const std::string& what) {
  std::string why;
  if (!view_.WindowEnabled()) {
    why = "the window is disabled";
  } else if (!view_.IsControlVisible(id)) {
    why = std::string(ControlName(id)) + " is hidden";
  } else if (!view_.IsControlEnabled(id)) {
    why = std::string(ControlName(id)) + " is disabled";
  }
  if (why.empty()) return true;
  view_.Event("ignored: " + what + ": " + why);
  return false;
}

void WizardLoop::Click(const WizardCommand& command) {
  if (!Reachable(command.number, "click " + command.text)) return;
  // A click gives the button the keyboard focus, as on the desktop, so a box the click opens gives
  // the focus back to it and not to the field that had it before.
  view_.SetFocus(command.number);
  window_.OnCommand(command.number);
}

void WizardLoop::Select(const WizardCommand& command) {
  const std::string what = "select " + std::to_string(command.number);
  if (!Reachable(control::kGatewayList, what)) return;
  const std::size_t rows = view_.GatewayListRowCount();
  if (static_cast<std::size_t>(command.number) >= rows) {
    view_.Event("ignored: " + what + ": the list has " + std::to_string(rows) +
                (rows == 1 ? " row" : " rows"));
    return;
  }
  view_.SetFocus(control::kGatewayList);
  view_.SelectGatewayListRow(static_cast<std::size_t>(command.number));
  window_.OnCommand(control::kGatewayList, Notification::kSelectionChanged);
}

void WizardLoop::Type(const WizardCommand& command) {
  if (!Reachable(control::kPasswordField, "type")) return;
  // Typing needs the field to have the focus, and taking the focus empties it, as in the window.
  if (!view_.HasFocus(control::kPasswordField)) {
    view_.SetFocus(control::kPasswordField);
    window_.OnCommand(control::kPasswordField, Notification::kFocusReceived);
  }
  const std::size_t typed = view_.TypePassword(command.text);
  if (typed < command.text.size()) {
    view_.Event("ignored: type: the field holds at most " + std::to_string(kPasswordLimit) +
                " characters; " + std::to_string(command.text.size() - typed) + " did not fit");
  }
}

void WizardLoop::Press(const WizardCommand& command) {
  if (command.text == "HotKey") {
    // The hook library reports the hot key wherever the focus is, as a message to the window.
    queue_.Post({platform::RegisterMessage(message::kHotKeyName), 0, message::kHotKeyCode, {}});
    return;
  }
  const std::string what = "press " + command.text;
  if (!view_.WindowShown()) {
    view_.Event("ignored: " + what + ": the window is not shown");
  } else if (!view_.WindowEnabled()) {
    view_.Event("ignored: " + what + ": the window is disabled");
  } else {
    window_.OnCancel();
  }
}

void WizardLoop::Tray(const WizardCommand& command) {
  if (!window_.trayIconShown()) {
    view_.Event("ignored: tray " + command.text + ": there is no tray icon");
    return;
  }
  if (command.text == "Open") {
    window_.OnMessage({message::kTrayNotification, kTrayIconId, message::kMouseLeftDown, {}});
    return;
  }
  window_.OnMessage({message::kTrayNotification, kTrayIconId, message::kMouseRightDown, {}});
  window_.OnCommand(command::kTrayExit);
}

std::optional<int> WizardLoop::Expect(const WizardCommand& command) {
  const bool shown =
      RunFor(command.number, [this, &command] { return view_.ScreenName() == command.text; });
  // A signal cut the wait short: the loop leaves, with nothing failed.
  if (shown || StopRequested()) {
    if (shown) view_.Event("expect: " + command.text);
    return std::nullopt;
  }
  const std::string now(view_.ScreenName());
  view_.Event("expect failed: line " + std::to_string(command.lineNumber) + ": " + command.text +
              (view_.RunEnded() ? " not shown before the run ended"
                                : " not shown within " + std::to_string(command.number) + " ms") +
              "; the screen is " + now);
  Quit();
  return kWizardExpectFailed;
}

void WizardLoop::Quit() {
  if (view_.RunEnded()) return;
  window_.OnCommand(control::kExit);
  view_.Report();
}

}  // namespace showcast::app
