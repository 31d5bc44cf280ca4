/*
 * Connects a window's message queue to a drawing source. Set attaches the window to target_ and,
 * for X11, starts a watcher on it; the virtual backend has no watcher and posts through
 * PostVirtualRows and PressVirtualHotKey instead.
 */
#include "outside/hooks/hook_session.h"

namespace showcast::hooks {
namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;

}  // namespace

int HookSession::Set(platform::MessageQueue* window, std::uint32_t drawMessage, HookBackend backend,
                     const std::string& displayName) {
  std::lock_guard lock(mutex_);
  if (backend == HookBackend::kNone || !target_.Attach(window, drawMessage)) return kFailed;
  if (backend == HookBackend::kX11) {
    watcher_ = X11Watcher::Start(displayName, target_);
    if (!watcher_) {
      // Undoes the Attach above, so a failed start does not leave the window attached.
      target_.Detach(window);
      return kFailed;
    }
  }
  backend_ = backend;
  return kOk;
}

int HookSession::UnSet(platform::MessageQueue* window) {
  std::lock_guard lock(mutex_);
  // Only the attached window can end the session; for another one nothing changes.
  if (!target_.IsAttached(window)) return kFailed;
  backend_ = HookBackend::kNone;
  watcher_.reset();
  target_.SetHotKey(false, 0);
  target_.Detach(window);
  return kOk;
}

int HookSession::SetHotKey(bool on, std::uint32_t keyMessage) {
  std::lock_guard lock(mutex_);
  if (!on) {
    target_.SetHotKey(false, keyMessage);
    if (watcher_) watcher_->GrabHotKey(false);
    return kOk;
  }
  if (backend_ == HookBackend::kNone) return kFailed;
  // The grab comes before target_ is switched on, so a refused grab leaves target_ as it was.
  // Without a watcher there is nothing to grab.
  if (watcher_ && !watcher_->GrabHotKey(true)) return kFailed;
  target_.SetHotKey(true, keyMessage);
  return kOk;
}

bool HookSession::VirtualHooked() const {
  return backend_ == HookBackend::kVirtual;
}

bool HookSession::PostVirtualRows(RowBand band) {
  return backend_ == HookBackend::kVirtual && target_.PostRows(band);
}

bool HookSession::PressVirtualHotKey() {
  return backend_ == HookBackend::kVirtual && target_.PostHotKey();
}

HookSession& TheHookSession() {
  static HookSession session;
  return session;
}

}  // namespace showcast::hooks
