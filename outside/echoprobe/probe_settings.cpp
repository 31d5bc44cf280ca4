#include "outside/echoprobe/probe_settings.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace showcast::echoprobe {
namespace {

int SettingOr(const char* name, int defaultMs) {
  return ParseMilliseconds(std::getenv(name)).value_or(defaultMs);
}

}  // namespace

std::optional<int> ParseMilliseconds(const char* text) {
  if (text == nullptr) return std::nullopt;
  const char* end = text + std::strlen(text);
  int value = 0;
  const auto [stop, error] = std::from_chars(text, end, value);
  if (error != std::errc() || stop != end || value < 1 || value > kLongestSettingMs)
    return std::nullopt;
  return value;
}

int PingTimeoutMs() {
  return SettingOr("SHOWCAST_PING_TIMEOUT_MS", kDefaultPingTimeoutMs);
}

int FreeAddressTimeoutMs() {
  return SettingOr("SHOWCAST_FREE_ADDRESS_TIMEOUT_MS", kDefaultFreeAddressTimeoutMs);
}

}  // namespace showcast::echoprobe
