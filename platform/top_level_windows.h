// The top-level windows of the desktop, as change-notice capture watches them for moves and for
// a console in front.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace showcast::platform {

using WindowId = std::uint32_t;

// A window's outer rectangle in screen pixels; right and bottom lie just past the window.
struct WindowRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  friend bool operator==(const WindowRect&, const WindowRect&) = default;
};

// A backend keeps one 32-bit property per window under a name fixed when it is made.
class TopLevelWindows {
 public:
  virtual ~TopLevelWindows() = default;

  // The top-level windows now, bottom of the stacking order first.
  virtual std::vector<WindowId> List() = 0;
  // Whether the window is shown on the screen; false for a window that no longer exists.
  virtual bool IsVisible(WindowId window) = 0;
  // The window's rectangle in screen pixels; nothing when it cannot be read.
  virtual std::optional<WindowRect> Rect(WindowId window) = 0;
  // The window's property value; nothing when the window lacks it.
  virtual std::optional<std::uint32_t> Property(WindowId window) = 0;
  // Sets the window's property; false when the window no longer exists.
  virtual bool SetProperty(WindowId window, std::uint32_t value) = 0;
  // Removes the window's property; false when the window no longer exists.
  virtual bool RemoveProperty(WindowId window) = 0;
  // The window receiving the user's input; nothing when no window has it.
  virtual std::optional<WindowId> Foreground() = 0;
  // The window's class name as it fits a buffer of `bufferBytes` with its terminator (so at most
  // bufferBytes - 1 characters); empty when the window has none.
  virtual std::string ClassName(WindowId window, std::size_t bufferBytes) = 0;
};

}  // namespace showcast::platform
