/*
 * Reads a steady clock in milliseconds and adds an offset taken afresh from the environment each
 * time.
 */
#include "wzccard/wzc_clock.h"

#include <chrono>
#include <cstdlib>

namespace showcast::wzccard {
namespace {

std::int64_t OffsetMs() {
  const char* text = std::getenv(kClockOffsetVariable);
  if (text == nullptr) return 0;
  char* end = nullptr;
  const long long offset = std::strtoll(text, &end, 10);
  // The whole text must be a number: "250" gives 250, but "250ms" gives 0.
  return end != text && *end == '\0' ? offset : 0;
}

}  // namespace

std::int64_t NowMs() {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::milliseconds>(since).count() + OffsetMs();
}

}  // namespace showcast::wzccard
