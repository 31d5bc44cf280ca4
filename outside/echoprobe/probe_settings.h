// The library's waits, taken from the environment so a deployment can tune them without a build.
#pragma once

#include <optional>

namespace showcast::echoprobe {

constexpr int kDefaultPingTimeoutMs = 1000;
constexpr int kDefaultFreeAddressTimeoutMs = 3000;
constexpr int kLongestSettingMs = 60000;

// A positive whole number of milliseconds up to kLongestSettingMs; nothing for any other text.
std::optional<int> ParseMilliseconds(const char* text);

// Wait for one echo reply: SHOWCAST_PING_TIMEOUT_MS or its default.
int PingTimeoutMs();

// Bound on a whole free-address search: SHOWCAST_FREE_ADDRESS_TIMEOUT_MS or its default.
int FreeAddressTimeoutMs();

}  // namespace showcast::echoprobe
