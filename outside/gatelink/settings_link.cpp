/*
 * Builds the link for a settings call from three environment variables. Each is checked on its
 * own, so one bad value adds its line to the problems text and leaves the other two unaffected.
 */
#include "outside/gatelink/settings_link.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace showcast::gatelink {
namespace {

constexpr int kLongestTimeoutMs = 60000;

// The text must not be null, which the callers below ensure by testing getenv first. Both bounds
// are inclusive, and the number must reach the end of the text, so "80x" gives nothing.
std::optional<long> WholeNumber(const char* text, long lowest, long highest) {
  const char* end = text + std::strlen(text);
  long value = 0;
  const auto [stop, error] = std::from_chars(text, end, value);
  if (error != std::errc() || stop != end || value < lowest || value > highest) return std::nullopt;
  return value;
}

}  // namespace

SettingsLink SettingsLinkFromEnvironment(std::string& problems) {
  SettingsLink link;
  // A variable set to empty text is not unset: inet_pton refuses it and it is reported.
  if (const char* text = std::getenv("SHOWCAST_BROADCAST"); text != nullptr) {
    in_addr parsed{};
    if (inet_pton(AF_INET, text, &parsed) == 1) {
      link.broadcast = text;
    } else {
      problems += "SHOWCAST_BROADCAST '" + std::string(text) + "' is not a dotted IPv4 address\n";
    }
  }
  if (const char* text = std::getenv("SHOWCAST_SETTINGS_PORT"); text != nullptr) {
    if (const auto port = WholeNumber(text, 1, 65535)) {
      // The range check above makes this narrowing lossless.
      link.port = static_cast<std::uint16_t>(*port);
    } else {
      problems +=
          "SHOWCAST_SETTINGS_PORT '" + std::string(text) + "' is not a port from 1 to 65535\n";
    }
  }
  if (const char* text = std::getenv("SHOWCAST_SETTINGS_TIMEOUT_MS"); text != nullptr) {
    if (const auto ms = WholeNumber(text, 1, kLongestTimeoutMs)) {
      link.timeoutMs = static_cast<int>(*ms);
    } else {
      problems += "SHOWCAST_SETTINGS_TIMEOUT_MS '" + std::string(text) +
                  "' is not a number of milliseconds from 1 to 60000\n";
    }
  }
  return link;
}

}  // namespace showcast::gatelink
