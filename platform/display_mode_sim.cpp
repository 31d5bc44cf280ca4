/*
 * Simulates a display that accepts only modes from a given list and records each request,
 * including refused ones.
 */
#include "platform/display_mode_sim.h"

#include <utility>

namespace showcast::platform {

SimDisplayModes::SimDisplayModes(DisplayModeRecord current,
                                 std::vector<DisplayModeRecord> supported)
    : current_(current), supported_(std::move(supported)) {}

DisplayModeRead SimDisplayModes::Read() {
  if (readFails_) return {std::nullopt, "simulated display unavailable"};
  return {current_, {}};
}

bool SimDisplayModes::Apply(const DisplayModeRecord& mode) {
  applied_.push_back(mode);
  for (const DisplayModeRecord& candidate : supported_) {
    if (!DiffersVisibly(candidate, mode)) {
      // The listed mode is taken, not the requested one, so the refresh rate comes from the list.
      current_ = candidate;
      return true;
    }
  }
  return false;
}

}  // namespace showcast::platform
