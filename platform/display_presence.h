// Whether a window program can show anything here, told before the toolkit starts: Qt ends a
// program it cannot give a display with an abort, which says nothing to a user at a terminal.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace showcast::platform {

// Looks a variable up; null when it is not set.
using EnvironmentLookup = std::function<const char*(const char*)>;

// Why no window can be shown, or nothing when DISPLAY or WAYLAND_DISPLAY is set, or
// QT_QPA_PLATFORM names a platform that needs neither (offscreen, minimal, vnc, linuxfb...).
std::optional<std::string> MissingDisplayReason(const EnvironmentLookup& lookup);

}  // namespace showcast::platform
