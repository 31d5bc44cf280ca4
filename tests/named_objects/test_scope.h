// Gives each test its own name scope, so tests never meet each other or a running program.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

namespace showcast::platform::testing {

inline std::string UniqueScope() {
  static std::atomic<int> counter{0};
  return "test-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ":";
}

inline void UseScope(const std::string& scope) {
  setenv("SHOWCAST_NAMED_OBJECT_SCOPE", scope.c_str(), 1);
}

}  // namespace showcast::platform::testing
