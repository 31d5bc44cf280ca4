/*
 * Connects to the journal's X display and asks for its start mode back, turning either failure
 * into a phrase that names the display and gives the reason.
 */
#include "showcast/restore/display_restore.h"

#include "platform/display_mode_controller.h"
#include "platform/xrandr_display.h"

namespace showcast::app {

std::string RestoreJournalDisplay(const JournalDisplay& display) {
  const std::string what = "the display mode of X display " + display.name;
  std::string error;
  const auto modes = platform::XrandrDisplayModes::Connect(display.name.c_str(), error);
  if (!modes) return what + " (" + error + ")";
  if (!platform::PutModeBack(*modes, display.startMode)) {
    return what + " (it does not take " + std::to_string(display.startMode.widthPx) + "x" +
           std::to_string(display.startMode.heightPx) + ")";
  }
  // Empty means success; AddMissed skips it.
  return {};
}

}  // namespace showcast::app
