// Whole-number members of the JSON files we read (world files, the restore journal), read only when
// they fit the field they go into.
#pragma once

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <utility>

namespace showcast::platform {

// The member `name` of `object` as a T. A fraction, a number beyond T's range or anything that is
// not a number is refused naming the member, since converting it would wrap silently or, for a
// fraction out of range, be undefined.
template <typename T>
T WholeNumberAt(const nlohmann::json& object, const char* name) {
  static_assert(std::numeric_limits<T>::is_integer);
  const nlohmann::json& member = object.at(name);
  if (member.is_number_unsigned()) {
    const auto value = member.get<std::uint64_t>();
    if (std::in_range<T>(value)) return static_cast<T>(value);
  } else if (member.is_number_integer()) {
    const auto value = member.get<std::int64_t>();
    if (std::in_range<T>(value)) return static_cast<T>(value);
  }
  throw std::invalid_argument(std::string(name) + " is not a whole number from " +
                              std::to_string(std::numeric_limits<T>::min()) + " to " +
                              std::to_string(std::numeric_limits<T>::max()));
}

// As WholeNumberAt, with `fallback` when the member is absent.
template <typename T>
T WholeNumber(const nlohmann::json& object, const char* name, T fallback) {
  return object.contains(name) ? WholeNumberAt<T>(object, name) : fallback;
}

}  // namespace showcast::platform
