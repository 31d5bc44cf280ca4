/*
 * Posting appends under the mutex, then signals both kinds of reader: threads blocked in Take
 * through the condition variable, and an event loop through the wake handler.
 */
#include "platform/message_queue.h"

namespace showcast::platform {

void MessageQueue::Post(Message message) {
  std::function<void()> wake;
  {
    std::lock_guard lock(mutex_);
    messages_.push_back(std::move(message));
    // Copied under the lock but called after its release, so the handler can take from this queue
    // without deadlocking.
    wake = wake_;
  }
  cv_.notify_all();
  if (wake) wake();
}

std::optional<Message> MessageQueue::TryTake() {
  std::lock_guard lock(mutex_);
  if (messages_.empty()) return std::nullopt;
  Message message = std::move(messages_.front());
  messages_.pop_front();
  return message;
}

std::optional<Message> MessageQueue::Take(Milliseconds timeout, Clock& clock) {
  const Milliseconds deadline = clock.Now() + timeout;
  std::unique_lock lock(mutex_);
  // Another taker may empty the queue before this thread relocks it, so each wake checks again and
  // waits only for the time left.
  while (messages_.empty()) {
    const Milliseconds left = deadline - clock.Now();
    if (left <= Milliseconds(0)) return std::nullopt;
    clock.WaitOn(cv_, lock, left);
  }
  Message message = std::move(messages_.front());
  messages_.pop_front();
  return message;
}

std::size_t MessageQueue::DiscardAll() {
  std::lock_guard lock(mutex_);
  const std::size_t count = messages_.size();
  messages_.clear();
  return count;
}

void MessageQueue::SetWakeHandler(std::function<void()> handler) {
  std::lock_guard lock(mutex_);
  wake_ = std::move(handler);
}

void PostMessage(MessageQueue& queue, std::uint32_t number, std::uintptr_t wParam,
                 std::intptr_t lParam) {
  queue.Post({number, wParam, lParam, {}});
}

}  // namespace showcast::platform
