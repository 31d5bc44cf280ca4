// The one hook a process can have: which backend feeds it and the window it posts to.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "outside/hooks/backend_choice.h"
#include "outside/hooks/hook_target.h"
#include "outside/hooks/x11_watcher.h"

namespace showcast::hooks {

class HookSession {
 public:
  // Starts `backend` posting drawing notices to window; 0 on success, nonzero on failure.
  int Set(platform::MessageQueue* window, std::uint32_t drawMessage, HookBackend backend,
          const std::string& displayName);
  // Stops the hook set for window and turns the hot key off; 0 on success, nonzero on failure.
  int UnSet(platform::MessageQueue* window);
  // Turns the hot key on or off; 0 on success, nonzero on failure.
  int SetHotKey(bool on, std::uint32_t keyMessage);
  // Whether the virtual backend is hooked, so that in-process drawing is worth reporting.
  bool VirtualHooked() const;
  // Posts a drawing notice if the virtual backend is hooked; true if one was posted.
  bool PostVirtualRows(RowBand band);
  // Posts the hot-key notice if the virtual backend is hooked with the hot key on.
  bool PressVirtualHotKey();

 private:
  std::mutex mutex_;  // one API call at a time
  std::atomic<HookBackend> backend_{HookBackend::kNone};
  std::unique_ptr<X11Watcher> watcher_;
  HookTarget target_;
};

// The process's hook session.
HookSession& TheHookSession();

}  // namespace showcast::hooks
