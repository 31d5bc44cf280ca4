// The display modes of the screen presented: the X server's, or for a screen drawn in this
// process a display fixed at its drawn size. Either way the depth is the one pictures are
// converted to, as X cannot change a running screen's depth.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/converted_depth_modes.h"
#include "platform/display_mode_controller.h"
#include "platform/display_mode_sim.h"
#include "platform/xrandr_display.h"

namespace showcast::app {

// The size a virtual or slides screen is drawn at, from its name; false when it does not read.
bool DrawnScreenSize(const std::string& screenName, std::uint32_t& widthPx,
                     std::uint32_t& heightPx);

// Told an X display's name and the mode it shows just before the program first switches it, so
// that a run that dies while it is switched can still be undone.
using BeforeFirstSwitch =
    std::function<void(const std::string& displayName, const platform::DisplayModeRecord& mode)>;

// A display's modes that tell `beforeFirstSwitch` before the first switch reaches the display.
class FirstSwitchNotice final : public platform::DisplayModes {
 public:
  FirstSwitchNotice(platform::DisplayModes& display, std::string displayName,
                    BeforeFirstSwitch beforeFirstSwitch)
      : display_(display),
        displayName_(std::move(displayName)),
        beforeFirstSwitch_(std::move(beforeFirstSwitch)) {}

  platform::DisplayModeRead Read() override { return display_.Read(); }
  bool Apply(const platform::DisplayModeRecord& mode) override;

 private:
  platform::DisplayModes& display_;
  std::string displayName_;
  BeforeFirstSwitch beforeFirstSwitch_;
  bool told_ = false;
};

class PresentedDisplay {
 public:
  // Opens the display of capture screen `screenName`; false with `error` when it cannot be read.
  // An X display tells `beforeFirstSwitch` (when given) before its first switch; a screen drawn
  // in this process ends with it and needs no telling.
  bool Open(const std::string& screenName, std::string& error,
            BeforeFirstSwitch beforeFirstSwitch = {});
  platform::DisplayModeController& Controller() { return *controller_; }

 private:
  std::unique_ptr<platform::XrandrDisplayModes> xrandr_;
  std::optional<FirstSwitchNotice> noticed_;
  std::optional<platform::SimDisplayModes> sim_;
  std::optional<platform::ConvertedDepthModes> converted_;
  std::optional<platform::DisplayModeController> controller_;
};

}  // namespace showcast::app
