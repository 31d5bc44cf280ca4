#include "platform/display_presence.h"

#include <string_view>

namespace showcast::platform {
namespace {

bool IsSet(const EnvironmentLookup& lookup, const char* name) {
  const char* value = lookup(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

std::optional<std::string> MissingDisplayReason(const EnvironmentLookup& lookup) {
  const bool x11 = IsSet(lookup, "DISPLAY");
  const bool wayland = IsSet(lookup, "WAYLAND_DISPLAY");
  if (IsSet(lookup, "QT_QPA_PLATFORM")) {
    // The platform name comes before any ':' options; a ';' list is tried in order, so its first
    // entry is the one that counts here.
    const std::string_view platforms = lookup("QT_QPA_PLATFORM");
    const std::string_view platform = platforms.substr(0, platforms.find_first_of(":;"));
    if (platform == "xcb") {
      if (x11) return std::nullopt;
      return "QT_QPA_PLATFORM=xcb needs DISPLAY, which is not set";
    }
    if (platform.starts_with("wayland")) {
      if (wayland) return std::nullopt;
      return "QT_QPA_PLATFORM=" + std::string(platform) +
             " needs WAYLAND_DISPLAY, which is not set";
    }
    // Every other platform draws without a display server (offscreen, minimal, vnc, linuxfb,
    // eglfs), or is one Qt itself must judge.
    return std::nullopt;
  }
  if (x11 || wayland) return std::nullopt;
  return "no display: set DISPLAY or WAYLAND_DISPLAY, or QT_QPA_PLATFORM=offscreen to run without "
         "one";
}

}  // namespace showcast::platform
