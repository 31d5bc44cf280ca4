/*
 * Maps a screen name to the backend that supplies its frames: "x11", "virtual:" with a
 * description, or "slides:" with a folder. ScreenNameFromEnvironment yields a name in this form,
 * or an empty one that MakeCaptureBackend answers with an error. Failures come back as a null
 * backend with a message.
 */
#include "outside/projector/capture_backend.h"

#include <charconv>
#include <cstdlib>

#include "outside/projector/slides_backend.h"
#include "outside/projector/virtual_backend.h"
#include "outside/projector/x11_backend.h"

namespace showcast::projector {
namespace {

constexpr std::uint32_t kDefaultWidthPx = 1024;
constexpr std::uint32_t kDefaultHeightPx = 768;
constexpr std::uint32_t kMaxSidePx = 65535;

bool ParseSide(std::string_view text, std::uint32_t& value) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // Requiring the parse to reach the end rejects trailing text such as "768px"; 0 and 65536 fall
  // outside the range.
  return !text.empty() && ec == std::errc{} && ptr == end && value >= 1 && value <= kMaxSidePx;
}

bool EnvironmentFlag(const char* name) {
  const char* value = std::getenv(name);
  // Any value but an empty one or "0" switches the flag on, even "no".
  return value != nullptr && *value != '\0' && std::string_view(value) != "0";
}

}  // namespace

bool ParseScreenSize(std::string_view text, std::uint32_t& widthPx, std::uint32_t& heightPx) {
  const auto x = text.find('x');
  if (x == std::string_view::npos) return false;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  // Parsing into locals leaves the caller's sizes untouched on failure, which the slides branch
  // needs to keep its defaults. "800x600x2" fails because the second side is "600x2".
  if (!ParseSide(text.substr(0, x), w) || !ParseSide(text.substr(x + 1), h)) return false;
  widthPx = w;
  heightPx = h;
  return true;
}

BackendChoice MakeCaptureBackend(std::string_view screenName, FrameChangeSink onFrameChange) {
  constexpr std::string_view kVirtual = "virtual:";
  constexpr std::string_view kSlides = "slides:";
  if (screenName == "x11") {
    return {std::make_unique<X11Backend>(std::string(), !EnvironmentFlag("SHOWCAST_X11_NO_SHM")),
            {}};
  }
  if (screenName.starts_with(kVirtual)) {
    auto parsed = ParseVirtualScreen(screenName.substr(kVirtual.size()));
    if (!parsed) return {nullptr, "bad virtual screen '" + std::string(screenName) + "'"};
    // Only this backend receives the frame change sink; the other branches drop it.
    return {std::make_unique<VirtualBackend>(std::move(*parsed), std::move(onFrameChange)), {}};
  }
  if (screenName.starts_with(kSlides)) {
    std::string_view folder = screenName.substr(kSlides.size());
    std::uint32_t widthPx = kDefaultWidthPx;
    std::uint32_t heightPx = kDefaultHeightPx;
    // A trailing @WxH sets the screen size; an '@' followed by anything else belongs to the path.
    if (const auto at = folder.rfind('@');
        at != std::string_view::npos && ParseScreenSize(folder.substr(at + 1), widthPx, heightPx)) {
      // With "a@b@800x600" the last '@' splits off the size and leaves folder "a@b"; plain "a@b"
      // stays whole at 1024x768.
      folder = folder.substr(0, at);
    }
    if (folder.empty()) return {nullptr, "slides screen needs a folder"};
    return {std::make_unique<SlidesBackend>(std::string(folder), widthPx, heightPx), {}};
  }
  if (screenName.empty()) return {nullptr, "no screen: set SHOWCAST_SCREEN or DISPLAY"};
  return {nullptr, "unknown screen '" + std::string(screenName) + "'"};
}

std::string ScreenNameFromEnvironment() {
  const char* screen = std::getenv("SHOWCAST_SCREEN");
  if (screen != nullptr && *screen != '\0') return screen;
  const char* display = std::getenv("DISPLAY");
  // DISPLAY only selects X11 here; its value is not passed on.
  if (display != nullptr && *display != '\0') return "x11";
  return {};
}

}  // namespace showcast::projector
