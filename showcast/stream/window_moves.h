// The two rules that add to change-driven capture what drawing notices miss: top-level windows
// that moved since the last notice, and a console window in front.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/top_level_windows.h"
#include "showcast/stream/capture_rects.h"

namespace showcast::stream {

// The window property under which each top-level window's last seen position is kept.
inline constexpr char kWindowPositionProperty[] = "VNCHooks.CopyRect.WindowPos";

// The class name is read into a buffer of this size, terminator included.
inline constexpr std::size_t kClassNameBufferBytes = 20;

// The property value for a position: (top << 16) | (left & 0xFFFF), each as 16 bits.
std::uint32_t PackWindowPosition(std::int32_t left, std::int32_t top);

// Compares each visible top-level window with its kept position: a moved one gets its new
// position kept and its on-screen part united into `pending`; a hidden or unreadable one loses
// the property; a visible one without it gets it. `screen` is {0, 0, width, height}.
void CheckWindowMoves(platform::TopLevelWindows& windows, const CaptureRect& screen,
                      CaptureRect& pending);

// Removes the kept position from every top-level window, so nothing of ours stays on other
// programs' windows once presenting ends.
void ForgetWindowPositions(platform::TopLevelWindows& windows);

// The on-screen part of the foreground window when it is a console or terminal, which draws
// without producing drawing notices; nothing otherwise or when none of it is on the screen.
std::optional<CaptureRect> ForegroundConsoleRect(platform::TopLevelWindows& windows,
                                                 const CaptureRect& screen);

}  // namespace showcast::stream
