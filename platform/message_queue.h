// The main window's message queue: any thread posts, the main thread takes and handles.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "platform/clock.h"

namespace showcast::platform {

struct Message {
  std::uint32_t number = 0;
  std::uintptr_t wParam = 0;
  std::intptr_t lParam = 0;
  std::string text;  // for the program's own messages that carry a text, such as status lines
};

class MessageQueue {
 public:
  // Appends a message and returns at once; safe from any thread.
  void Post(Message message);
  // Removes and returns the oldest message, or nothing if the queue is empty.
  std::optional<Message> TryTake();
  // Like TryTake, but waits up to `timeout` for a message to arrive.
  std::optional<Message> Take(Milliseconds timeout, Clock& clock = SystemClock());
  // Removes every queued message and returns how many there were.
  std::size_t DiscardAll();
  // Called after every Post, on the posting thread: lets an event loop know it has work.
  void SetWakeHandler(std::function<void()> handler);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Message> messages_;
  std::function<void()> wake_;
};

// Posts (number, wParam, lParam) to `queue`, as a window message is posted.
void PostMessage(MessageQueue& queue, std::uint32_t number, std::uintptr_t wParam,
                 std::intptr_t lParam);

}  // namespace showcast::platform
