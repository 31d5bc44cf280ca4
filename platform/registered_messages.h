// Message numbers that cooperating parts agree on by name instead of by a fixed number.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace showcast::platform {

// Registered numbers come from here so that they never meet the program's fixed numbers.
inline constexpr std::uint32_t kFirstRegisteredMessage = 0xC000;
inline constexpr std::uint32_t kLastRegisteredMessage = 0xFFFF;

// Hands out one number per name, names compared without regard to ASCII case; thread-safe.
class MessageRegistry {
 public:
  // Numbers are handed out from firstNumber (at least 1) up to lastNumber inclusive.
  MessageRegistry(std::uint32_t firstNumber, std::uint32_t lastNumber);
  // The name's number, the same on every call; 0 for an empty name or when the range is used up.
  std::uint32_t Register(std::string_view name);

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, std::uint32_t> numbers_;
  std::uint64_t next_;  // wide so that a range ending at the top value cannot wrap to 0
  std::uint32_t last_;
};

// The process-wide registry's number for `name`, stable for the life of the process; 0 on
// failure (an empty name, or every number in the range already taken).
std::uint32_t RegisterMessage(std::string_view name);

}  // namespace showcast::platform
