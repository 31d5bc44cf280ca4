// Where notices go: the main window SetHook named, with the numbers it asked for.
#pragma once

#include <cstdint>
#include <mutex>

#include "outside/hooks/row_band.h"
#include "platform/message_queue.h"

namespace showcast::hooks {

// Thread-safe: watchers post from their own threads while the API attaches and detaches.
class HookTarget {
 public:
  // Sends drawing notices to `queue` as drawMessage; false if a queue is already attached.
  bool Attach(platform::MessageQueue* queue, std::uint32_t drawMessage);
  // Stops sending to `queue`; false if it is not the attached queue.
  bool Detach(const platform::MessageQueue* queue);
  // Whether `queue` is the attached queue.
  bool IsAttached(const platform::MessageQueue* queue);
  // Lets hot-key notices through as keyMessage (on) or drops them (off).
  void SetHotKey(bool on, std::uint32_t keyMessage);
  // Posts a drawing notice for a non-empty band; false if nothing was posted.
  bool PostRows(RowBand band);
  // Posts the hot-key notice; false if no queue is attached or the hot key is off.
  bool PostHotKey();

 private:
  std::mutex mutex_;
  platform::MessageQueue* queue_ = nullptr;
  std::uint32_t drawMessage_ = 0;
  bool hotKeyOn_ = false;
  std::uint32_t keyMessage_ = 0;
};

}  // namespace showcast::hooks
