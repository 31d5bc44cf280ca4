/*
 * Answers window queries from a map in memory that scripting calls edit, in place of a real
 * desktop. Public methods hold one mutex for their whole run, and those that read or change a
 * single window's details reach it through Find, which relies on that lock. Changes to an unknown
 * id do nothing or return false.
 */
#include "platform/sim_windows.h"

#include <algorithm>
#include <utility>

namespace showcast::platform {

WindowId SimTopLevelWindows::Add(const WindowRect& rect, std::string className) {
  std::lock_guard lock(mutex_);
  const WindowId id = nextId_++;
  // Indexing with a new id creates the entry with its defaults: visible, readable and without a
  // property. The first window gets 0x100, the next 0x101.
  Window& window = windows_[id];
  window.rect = rect;
  window.className = std::move(className);
  return id;
}

void SimTopLevelWindows::Remove(WindowId window) {
  std::lock_guard lock(mutex_);
  windows_.erase(window);
  if (foreground_ == window) foreground_.reset();
}

void SimTopLevelWindows::Move(WindowId window, const WindowRect& rect) {
  std::lock_guard lock(mutex_);
  if (Window* w = Find(window)) w->rect = rect;
}

void SimTopLevelWindows::Hide(WindowId window) {
  std::lock_guard lock(mutex_);
  if (Window* w = Find(window)) w->visible = false;
}

void SimTopLevelWindows::Show(WindowId window) {
  std::lock_guard lock(mutex_);
  if (Window* w = Find(window)) w->visible = true;
}

void SimTopLevelWindows::SetRectReadable(WindowId window, bool readable) {
  std::lock_guard lock(mutex_);
  if (Window* w = Find(window)) w->rectReadable = readable;
}

void SimTopLevelWindows::SetClass(WindowId window, std::string className) {
  std::lock_guard lock(mutex_);
  if (Window* w = Find(window)) w->className = std::move(className);
}

void SimTopLevelWindows::SetForeground(std::optional<WindowId> window) {
  std::lock_guard lock(mutex_);
  // The id is stored as given, without a check that such a window is in the map.
  foreground_ = window;
}

std::vector<WindowId> SimTopLevelWindows::List() {
  std::lock_guard lock(mutex_);
  std::vector<WindowId> ids;
  ids.reserve(windows_.size());
  for (const auto& entry : windows_) ids.push_back(entry.first);
  return ids;
}

bool SimTopLevelWindows::IsVisible(WindowId window) {
  std::lock_guard lock(mutex_);
  const Window* w = Find(window);
  return w && w->visible;
}

std::optional<WindowRect> SimTopLevelWindows::Rect(WindowId window) {
  std::lock_guard lock(mutex_);
  const Window* w = Find(window);
  // Visibility plays no part here: a hidden window still reports its rectangle.
  if (!w || !w->rectReadable) return std::nullopt;
  return w->rect;
}

std::optional<std::uint32_t> SimTopLevelWindows::Property(WindowId window) {
  std::lock_guard lock(mutex_);
  const Window* w = Find(window);
  return w ? w->property : std::nullopt;
}

bool SimTopLevelWindows::SetProperty(WindowId window, std::uint32_t value) {
  std::lock_guard lock(mutex_);
  Window* w = Find(window);
  if (!w) return false;
  w->property = value;
  return true;
}

bool SimTopLevelWindows::RemoveProperty(WindowId window) {
  std::lock_guard lock(mutex_);
  Window* w = Find(window);
  if (!w) return false;
  w->property.reset();
  // Succeeds even if no property was set; only an unknown window gives false.
  return true;
}

std::optional<WindowId> SimTopLevelWindows::Foreground() {
  std::lock_guard lock(mutex_);
  return foreground_;
}

std::string SimTopLevelWindows::ClassName(WindowId window, std::size_t bufferBytes) {
  std::lock_guard lock(mutex_);
  const Window* w = Find(window);
  if (!w || bufferBytes == 0) return {};
  // One byte is kept for the terminator: "Notepad" with a buffer of 4 gives "Not". The zero check
  // above keeps bufferBytes - 1 from wrapping around.
  return w->className.substr(0, std::min(w->className.size(), bufferBytes - 1));
}

// Call with the mutex held; the pointer leads into the map and dies when that window is erased.
SimTopLevelWindows::Window* SimTopLevelWindows::Find(WindowId window) {
  auto it = windows_.find(window);
  return it == windows_.end() ? nullptr : &it->second;
}

}  // namespace showcast::platform
