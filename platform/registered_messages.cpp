/*
 * Gives each name a number by folding it to lower case and looking it up under a lock, taking the
 * next unused number for a new name; RegisterMessage does this on one shared instance.
 */
#include "platform/registered_messages.h"

namespace showcast::platform {
namespace {

std::string FoldCase(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

}  // namespace

MessageRegistry::MessageRegistry(std::uint32_t firstNumber, std::uint32_t lastNumber)
    : next_(firstNumber), last_(lastNumber) {}

std::uint32_t MessageRegistry::Register(std::string_view name) {
  if (name.empty()) return 0;
  std::string key = FoldCase(name);
  std::lock_guard lock(mutex_);
  if (auto found = numbers_.find(key); found != numbers_.end()) return found->second;
  // Tested after the lookup, so names already registered keep their numbers once the range is used
  // up.
  if (next_ > last_) return 0;
  const auto number = static_cast<std::uint32_t>(next_++);
  numbers_.emplace(std::move(key), number);
  return number;
}

std::uint32_t RegisterMessage(std::string_view name) {
  static MessageRegistry registry(kFirstRegisteredMessage, kLastRegisteredMessage);
  return registry.Register(name);
}

}  // namespace showcast::platform
