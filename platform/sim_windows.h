// Scriptable top-level windows held in memory, for tests and the simulated PC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/top_level_windows.h"

namespace showcast::platform {

// Safe to script from one thread while another reads it through the port.
class SimTopLevelWindows final : public TopLevelWindows {
 public:
  // Opens a visible window with a readable rectangle on top of the others; returns its id.
  WindowId Add(const WindowRect& rect, std::string className = {});
  // Closes the window; it leaves the list and the foreground.
  void Remove(WindowId window);
  void Move(WindowId window, const WindowRect& rect);
  void Hide(WindowId window);
  void Show(WindowId window);
  // A window whose rectangle is unreadable answers Rect with nothing, as a dying window does.
  void SetRectReadable(WindowId window, bool readable);
  void SetClass(WindowId window, std::string className);
  void SetForeground(std::optional<WindowId> window);

  std::vector<WindowId> List() override;
  bool IsVisible(WindowId window) override;
  std::optional<WindowRect> Rect(WindowId window) override;
  std::optional<std::uint32_t> Property(WindowId window) override;
  bool SetProperty(WindowId window, std::uint32_t value) override;
  bool RemoveProperty(WindowId window) override;
  std::optional<WindowId> Foreground() override;
  std::string ClassName(WindowId window, std::size_t bufferBytes) override;

 private:
  struct Window {
    WindowRect rect;
    std::string className;
    bool visible = true;
    bool rectReadable = true;
    std::optional<std::uint32_t> property;
  };

  Window* Find(WindowId window);

  std::mutex mutex_;
  // Ids grow with each Add, so the map's order is the stacking order.
  std::map<WindowId, Window> windows_;
  WindowId nextId_ = 0x100;
  std::optional<WindowId> foreground_;
};

}  // namespace showcast::platform
