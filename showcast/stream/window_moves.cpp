#include "showcast/stream/window_moves.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace showcast::stream {
namespace {

using platform::WindowId;
using platform::WindowRect;

// The class names a foreground console or terminal reports: X terminals as the class part of
// WM_CLASS gives them, with the instance part too where a terminal is often known by it.
constexpr std::string_view kConsoleClasses[] = {
    "tty",
    "ConsoleWindowClass",
    "XTerm",
    "UXTerm",
    "URxvt",
    "Gnome-terminal",
    "Gnome-terminal-server",
    "gnome-terminal-server",
    "org.gnome.Console",
    "kgx",
    "Kgx",
    "konsole",
    "Xfce4-terminal",
    "xfce4-terminal",
    "Terminator",
    "Alacritty",
    "kitty",
    "st-256color",
    "Tilix",
    "Mate-terminal",
    "Lxterminal",
    "lxterminal",
    "qterminal",
    "foot",
    "wezterm",
    "org.wezfurlong.wezterm",
};

std::int16_t Low16(std::int32_t value) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF));
}

// The part of `r` on the screen; nothing when no pixel of it is.
std::optional<CaptureRect> OnScreen(const WindowRect& r, const CaptureRect& screen) {
  const CaptureRect clamped{std::max(r.left, screen.left), std::max(r.top, screen.top),
                            std::min(r.right, screen.right), std::min(r.bottom, screen.bottom)};
  if (clamped.left >= clamped.right || clamped.top >= clamped.bottom) return std::nullopt;
  return clamped;
}

// A class name as a buffer of kClassNameBufferBytes would hold it, so a longer known name still
// matches what the read returns.
std::string_view AsRead(std::string_view name) {
  return name.substr(0, kClassNameBufferBytes - 1);
}

bool IsConsoleClass(std::string_view className) {
  return std::ranges::any_of(kConsoleClasses,
                             [&](std::string_view known) { return AsRead(known) == className; });
}

void CheckWindow(platform::TopLevelWindows& windows, WindowId window, const CaptureRect& screen,
                 CaptureRect& pending) {
  const std::optional<std::uint32_t> kept = windows.Property(window);
  if (!windows.IsVisible(window)) {
    if (kept) windows.RemoveProperty(window);
    return;
  }
  const std::optional<WindowRect> rect = windows.Rect(window);
  if (!rect) {
    if (kept) windows.RemoveProperty(window);
    return;
  }
  const std::uint32_t now = PackWindowPosition(rect->left, rect->top);
  if (!kept) {
    windows.SetProperty(window, now);
    return;
  }
  if (*kept == now) return;
  // A window that closes meanwhile simply drops out; the next check no longer lists it.
  windows.SetProperty(window, now);
  if (std::optional<CaptureRect> visible = OnScreen(*rect, screen)) Unite(pending, *visible);
}

}  // namespace

std::uint32_t PackWindowPosition(std::int32_t left, std::int32_t top) {
  return (static_cast<std::uint32_t>(static_cast<std::uint16_t>(Low16(top))) << 16) |
         static_cast<std::uint16_t>(Low16(left));
}

void CheckWindowMoves(platform::TopLevelWindows& windows, const CaptureRect& screen,
                      CaptureRect& pending) {
  for (WindowId window : windows.List()) CheckWindow(windows, window, screen, pending);
}

void ForgetWindowPositions(platform::TopLevelWindows& windows) {
  for (WindowId window : windows.List()) {
    if (windows.Property(window)) windows.RemoveProperty(window);
  }
}

std::optional<CaptureRect> ForegroundConsoleRect(platform::TopLevelWindows& windows,
                                                 const CaptureRect& screen) {
  const std::optional<WindowId> foreground = windows.Foreground();
  if (!foreground || !IsConsoleClass(windows.ClassName(*foreground, kClassNameBufferBytes))) {
    return std::nullopt;
  }
  const std::optional<WindowRect> rect = windows.Rect(*foreground);
  if (!rect) return std::nullopt;
  return OnScreen(*rect, screen);
}

}  // namespace showcast::stream
