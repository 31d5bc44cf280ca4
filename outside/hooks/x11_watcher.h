// Watches an X display for drawing (DAMAGE on the root window) and for the hot key, on a
// thread of its own with a connection of its own.
#pragma once

#include <xcb/xcb.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "outside/hooks/hook_target.h"

namespace showcast::hooks {

class X11Watcher {
 public:
  // Connects to displayName (empty: DISPLAY), starts watching the root window and the thread;
  // drawing from the moment this returns is reported. Nothing on failure.
  static std::unique_ptr<X11Watcher> Start(const std::string& displayName, HookTarget& target);
  ~X11Watcher();
  X11Watcher(const X11Watcher&) = delete;
  X11Watcher& operator=(const X11Watcher&) = delete;

  // Grabs (on) or releases the hot key on the root window; false if the server refused.
  bool GrabHotKey(bool on);
  // Ends the thread and waits for it; idempotent.
  void Stop();

 private:
  X11Watcher(xcb_connection_t* connection, HookTarget& target);
  bool WatchDamage();
  void Run();
  void Handle(const xcb_generic_event_t& event);

  xcb_connection_t* connection_;
  HookTarget& target_;
  xcb_window_t root_ = 0;
  std::uint8_t damageEventBase_ = 0;
  xcb_keycode_t hotKeyCode_ = 0;
  int wakeFd_ = -1;  // written to make the thread look at its flags and queue at once
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace showcast::hooks
