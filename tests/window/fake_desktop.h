// The main window's surroundings in memory: a view that remembers what it was told, a tray, timers
// and BusyNote's window, so the controller's behaviour shows as plain state.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/message_queue.h"
#include "showcast/window/desktop_ports.h"
#include "showcast/window/main_window.h"
#include "showcast/window/skin_button.h"
#include "showcast/window/view.h"

namespace showcast::app::testing {

// Records what the controller asks of its surroundings and gives back answers that a test sets
// beforehand. MainWindow calls in through the port interfaces, the fakes keep the outcome in plain
// fields, and the test reads those fields afterwards. Nothing here acts by itself: a started timer
// is just an entry in a map, and the test has to deliver ticks and tray clicks to the window.
// FakeShell joins one of each fake to a queue and a window, for tests that need several fresh
// windows.
struct ShownMessage {
  std::string text;
  std::string caption;
  MessageIcon icon;
};

class FakeView final : public View {
 public:
  void ShowControl(int id, bool visible) override { SetMember(visible_, id, visible); }
  // Stores the negation: with nothing recorded a control counts as enabled, whereas an id missing
  // from visible_ counts as hidden.
  void EnableControl(int id, bool enabled) override { SetMember(disabled_, id, !enabled); }
  bool IsControlVisible(int id) const override { return visible_.contains(id); }
  bool IsControlEnabled(int id) const override { return !disabled_.contains(id); }
  void RedrawControl(int id) override { redrawn.push_back(id); }
  void RedrawWindow() override { ++windowRedraws; }
  void SetButtonPictures(int id, const ButtonPictures& pictures) override {
    pictures_[id] = pictures;
  }
  void SetButtonPushed(int id, bool pushed) override { SetMember(pushed_, id, pushed); }
  bool IsButtonPushed(int id) const override { return pushed_.contains(id); }
  void UseHandCursorOnButtons() override { handCursor = true; }
  void SetBackground(int pictureNumber) override { background = pictureNumber; }
  void SetFocus(int id) override { focus = id; }
  // Puts the selection back to 0, so an empty list still reports row 0.
  void ClearGatewayList() override {
    listRows.clear();
    selectedRow = 0;
  }
  void AddGatewayListRow(const std::string& text) override { listRows.push_back(text); }
  void SelectGatewayListRow(std::size_t row) override { selectedRow = row; }
  std::size_t SelectedGatewayListRow() const override { return selectedRow; }
  void ClearPasswordField() override { password.clear(); }
  std::string PasswordText() const override { return password; }
  void SetPasswordTextRed(bool red) override { passwordRed = red; }
  void SetStatusText(const std::string& text) override { status = text; }
  void ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon) override {
    messages.push_back({text, caption, icon});
  }
  // Questions are kept apart from messages, so a test can count either alone; the answer is No
  // unless answerYes is set.
  bool AskYesNo(const std::string& text, const std::string& caption) override {
    questions.push_back({text, caption, MessageIcon::kNone});
    return answerYes;
  }
  void ShowAbout() override { ++aboutShown; }
  // Counts as a move to the front too, and leaves windowMinimized as it was.
  void ShowWindowNormal() override {
    windowShown = true;
    ++broughtToFront;
  }
  void BringToFront() override { ++broughtToFront; }
  void HideWindow() override { windowShown = false; }
  void MinimizeWindow() override { windowMinimized = true; }
  void EnableWindow(bool enabled) override { windowEnabled = enabled; }
  // A count rather than a flag, so an exit that runs twice shows up as 2.
  void EndRun() override { ++endRuns; }

  // The picture the button shows now, by its drawing rule.
  std::string PictureOf(int id, bool focused = false) const {
    const auto found = pictures_.find(id);
    // A button that was given no pictures yields an empty name instead of failing.
    if (found == pictures_.end()) return {};
    // The look is given in the order disabled, pushed, focused; focus comes from the caller
    // because the view's focus field is not consulted.
    return ChooseButtonPicture(found->second, {!IsControlEnabled(id), IsButtonPushed(id), focused});
  }
  const std::set<int>& visible() const { return visible_; }

  std::vector<std::string> listRows;
  std::size_t selectedRow = 0;
  std::vector<int> redrawn;
  int windowRedraws = 0;
  int background = 0;
  int focus = -1;
  bool handCursor = false;
  std::string password;
  bool passwordRed = false;
  std::string status;
  std::vector<ShownMessage> messages;
  std::vector<ShownMessage> questions;
  bool answerYes = false;
  int aboutShown = 0;
  bool windowShown = true;
  bool windowMinimized = false;
  int broughtToFront = 0;
  bool windowEnabled = true;
  int endRuns = 0;

 private:
  // Repeating a call changes nothing, so the sets hold the current state and not a history.
  static void SetMember(std::set<int>& set, int id, bool member) {
    if (member) {
      set.insert(id);
    } else {
      set.erase(id);
    }
  }

  std::set<int> visible_;
  std::set<int> disabled_;
  std::set<int> pushed_;
  std::map<int, ButtonPictures> pictures_;
};

class FakeTray final : public TrayPort {
 public:
  bool Add(int id, int iconNumber, const std::string& tip) override {
    // A refused icon leaves the map untouched, so icons lists just those really added.
    if (!available) return false;
    icons[id] = {iconNumber, tip};
    return true;
  }
  void Remove(int id) override { icons.erase(id); }
  bool ShowMenu() override {
    // Counted before the result is known, so a menu that fails to open still adds one.
    ++menusShown;
    return menuWorks;
  }

  bool available = true;
  bool menuWorks = true;
  int menusShown = 0;
  std::map<int, std::pair<int, std::string>> icons;
};

class FakeTimers final : public TimerPort {
 public:
  // Starting a running timer again replaces its period.
  void Start(int id, int periodMs) override { running[id] = periodMs; }
  void Stop(int id) override { running.erase(id); }
  std::map<int, int> running;
};

class FakeBusyNote final : public BusyNoteLink {
 public:
  bool IsVisible() override { return visible; }
  // Succeeds even while visible is false; the two are independent here.
  bool Post(std::uint32_t message, std::uintptr_t wParam) override {
    posted.emplace_back(message, wParam);
    return true;
  }
  bool visible = false;
  std::vector<std::pair<std::uint32_t, std::uintptr_t>> posted;
};

// A main window whose every port lives in memory.
struct FakeShell {
  explicit FakeShell(FlowHandlers flows = {})
      : window({view, tray, timers, busyNote, queue}, std::move(flows), "showcast") {}

  FakeView view;
  FakeTray tray;
  FakeTimers timers;
  FakeBusyNote busyNote;
  platform::MessageQueue queue;
  // Declared last, so the ports it works through are built before it and destroyed after it.
  MainWindow window;
};

}  // namespace showcast::app::testing
