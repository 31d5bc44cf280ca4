// The main window's links to the desktop beside its own window: the tray icon, its timers and the
// "Configuring ..." window of BusyNote.
#pragma once

#include <cstdint>
#include <string>

namespace showcast::app {

class TrayPort {
 public:
  virtual ~TrayPort() = default;
  // Adds the tray icon with this identifier, showing the numbered icon and the tip; false when
  // the desktop has no tray (the program then runs without one).
  virtual bool Add(int id, int iconNumber, const std::string& tip) = 0;
  // Removes the tray icon with this identifier, if there is one.
  virtual void Remove(int id) = 0;
  // Shows the tray menu ("Config" with "Exit") at the pointer; false when it could not be shown.
  // Choosing "Exit" reaches the window as command 32773.
  virtual bool ShowMenu() = 0;
};

class TimerPort {
 public:
  virtual ~TimerPort() = default;
  // Starts (or restarts) the window's timer `id`, which then ticks every `periodMs`.
  virtual void Start(int id, int periodMs) = 0;
  // Stops the timer `id`; stopping a timer that does not run does nothing.
  virtual void Stop(int id) = 0;
};

// The window of the separate BusyNote program, reached by its title "Configuring ...".
class BusyNoteLink {
 public:
  virtual ~BusyNoteLink() = default;
  // Whether BusyNote's window exists and is visible now.
  virtual bool IsVisible() = 0;
  // Posts a message to BusyNote's window; false when there is no such window.
  virtual bool Post(std::uint32_t message, std::uintptr_t wParam) = 0;
};

}  // namespace showcast::app
