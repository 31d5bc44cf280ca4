// The top-level windows of an X server, read over XCB: the root window's children.
//
// Reparenting window managers put each client inside a frame; the frame is the top-level
// window, and a frame's class name is that of the client it holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/top_level_windows.h"

struct xcb_connection_t;

namespace showcast::platform {

class X11TopLevelWindows final : public TopLevelWindows {
 public:
  // Connects to `displayName` (empty: $DISPLAY) and keeps the property as a CARDINAL/32 under
  // the atom `propertyName`; nothing, with `error` set, when the server is unreachable.
  static std::unique_ptr<X11TopLevelWindows> Connect(const std::string& displayName,
                                                     const std::string& propertyName,
                                                     std::string& error);
  ~X11TopLevelWindows() override;
  X11TopLevelWindows(const X11TopLevelWindows&) = delete;
  X11TopLevelWindows& operator=(const X11TopLevelWindows&) = delete;

  std::vector<WindowId> List() override;
  bool IsVisible(WindowId window) override;
  std::optional<WindowRect> Rect(WindowId window) override;
  std::optional<std::uint32_t> Property(WindowId window) override;
  bool SetProperty(WindowId window, std::uint32_t value) override;
  bool RemoveProperty(WindowId window) override;
  // The window _NET_ACTIVE_WINDOW names where a window manager sets it, else the input focus.
  std::optional<WindowId> Foreground() override;
  // The class part of WM_CLASS, from the window or else the nearest descendant that has one.
  std::string ClassName(WindowId window, std::size_t bufferBytes) override;

 private:
  X11TopLevelWindows(xcb_connection_t* connection, std::uint32_t root, std::uint32_t property,
                     std::uint32_t activeWindow);

  std::vector<WindowId> Children(WindowId window);
  std::optional<std::string> WmClass(WindowId window);

  xcb_connection_t* connection_;
  std::uint32_t root_;
  std::uint32_t property_;
  std::uint32_t activeWindow_;
};

}  // namespace showcast::platform
