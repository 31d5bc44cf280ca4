/*
 * Keeps the one queue that receives notices, and posts to it as either a drawing or a hot-key
 * message. Every method takes the same mutex, so the queue and its message numbers are read and
 * changed as one. Nothing is posted before Attach, and a hot-key notice also needs SetHotKey to
 * have switched it on.
 */
#include "outside/hooks/hook_target.h"

#include "outside/hooks/hooks_api.h"

namespace showcast::hooks {

bool HookTarget::Attach(platform::MessageQueue* queue, std::uint32_t drawMessage) {
  std::lock_guard lock(mutex_);
  if (queue == nullptr || queue_ != nullptr) return false;
  queue_ = queue;
  drawMessage_ = drawMessage;
  return true;
}

bool HookTarget::Detach(const platform::MessageQueue* queue) {
  std::lock_guard lock(mutex_);
  if (queue == nullptr || queue_ != queue) return false;
  // Only the queue is cleared: hotKeyOn_ and keyMessage_ keep their values and would apply to the
  // next queue attached.
  queue_ = nullptr;
  return true;
}

bool HookTarget::IsAttached(const platform::MessageQueue* queue) {
  std::lock_guard lock(mutex_);
  return queue != nullptr && queue_ == queue;
}

void HookTarget::SetHotKey(bool on, std::uint32_t keyMessage) {
  std::lock_guard lock(mutex_);
  hotKeyOn_ = on;
  keyMessage_ = keyMessage;
}

// Posting under the lock keeps Detach from returning while a notice is still on its way.
bool HookTarget::PostRows(RowBand band) {
  std::lock_guard lock(mutex_);
  if (queue_ == nullptr || band.bottomRow <= band.topRow) return false;
  platform::PostMessage(*queue_, drawMessage_, PackTopRow(band), PackBottomRow(band));
  return true;
}

bool HookTarget::PostHotKey() {
  std::lock_guard lock(mutex_);
  if (queue_ == nullptr || !hotKeyOn_) return false;
  platform::PostMessage(*queue_, keyMessage_, 0, SHOWCAST_HOTKEY_LPARAM);
  return true;
}

}  // namespace showcast::hooks
