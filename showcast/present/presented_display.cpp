#include "showcast/present/presented_display.h"

#include <cstdlib>
#include <vector>

#include "outside/projector/capture_backend.h"

namespace showcast::app {

bool DrawnScreenSize(const std::string& screenName, std::uint32_t& widthPx,
                     std::uint32_t& heightPx) {
  widthPx = 1024;
  heightPx = 768;
  const auto at = screenName.find('@');
  if (at == std::string::npos) return true;
  const std::string size = screenName.substr(at + 1, screenName.find(',', at) - at - 1);
  return projector::ParseScreenSize(size, widthPx, heightPx);
}

bool FirstSwitchNotice::Apply(const platform::DisplayModeRecord& mode) {
  if (!told_ && beforeFirstSwitch_) {
    const platform::DisplayModeRead shown = display_.Read();
    if (shown.record) {
      beforeFirstSwitch_(displayName_, *shown.record);
      told_ = true;
    }
  }
  return display_.Apply(mode);
}

bool PresentedDisplay::Open(const std::string& screenName, std::string& error,
                            BeforeFirstSwitch beforeFirstSwitch) {
  if (screenName.starts_with("x11")) {
    const char* display = std::getenv("DISPLAY");
    const std::string displayName = display != nullptr ? display : "";
    xrandr_ = platform::XrandrDisplayModes::Connect(displayName.c_str(), error);
    if (!xrandr_) return false;
    noticed_.emplace(*xrandr_, displayName, std::move(beforeFirstSwitch));
    converted_.emplace(*noticed_);
  } else {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (!DrawnScreenSize(screenName, width, height)) {
      error = "cannot read the size of screen " + screenName;
      return false;
    }
    const platform::DisplayModeRecord drawn{static_cast<int>(width), static_cast<int>(height), 24,
                                            60};
    sim_.emplace(drawn, std::vector<platform::DisplayModeRecord>{drawn});
    converted_.emplace(*sim_);
  }
  controller_.emplace(*converted_);
  return true;
}

}  // namespace showcast::app
