// The desktop around the headless wizard's window: a tray that prints what it shows (or none), and
// a BusyNote that is only a line of text each time the window shows, hides or closes it.
#pragma once

#include <set>
#include <string>

#include "showcast/window/desktop_ports.h"
#include "showcast/wizard/text_view.h"

namespace showcast::app {

// A desktop without a notification area.
class NoTray final : public TrayPort {
 public:
  bool Add(int, int, const std::string&) override { return false; }
  void Remove(int) override {}
  bool ShowMenu() override { return false; }
};

// A tray that prints its icon and tip ("tray: 156 Connected to ..."), its removal and its menu
// through the view, so that a run at a terminal sees what a desktop's tray would show.
class TextTray final : public TrayPort {
 public:
  explicit TextTray(TextView& view) : view_(view) {}
  bool Add(int id, int iconNumber, const std::string& tip) override;
  void Remove(int id) override;
  bool ShowMenu() override;
  bool HasIcon() const { return !icons_.empty(); }

 private:
  TextView& view_;
  std::set<int> icons_;
};

// Stands in for the BusyNote program: it exists once started, shown as the program starts, and
// prints "busynote: shown", "hidden" and "closed" through the view as the window drives it.
class TextBusyNote final : public BusyNoteLink {
 public:
  explicit TextBusyNote(TextView& view) : view_(view) {}
  // Brings the stand-in into being, as starting the program would.
  void Start();
  bool IsVisible() override { return running_ && visible_; }
  bool Post(std::uint32_t message, std::uintptr_t wParam) override;

 private:
  TextView& view_;
  bool running_ = false;
  bool visible_ = false;
};

}  // namespace showcast::app
