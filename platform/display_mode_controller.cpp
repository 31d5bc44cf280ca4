#include "platform/display_mode_controller.h"

namespace showcast::platform {

bool PutModeBack(DisplayModes& modes, const DisplayModeRecord& mode) {
  DisplayModeRead read = modes.Read();
  if (read.record && !DiffersVisibly(*read.record, mode)) return true;
  return modes.Apply(mode);
}

std::optional<DisplayModeCodes> DisplayModeController::ReadDisplayMode() {
  DisplayModeRead read = modes_.Read();
  if (!read.record) return std::nullopt;
  current_ = read.record;
  if (!startMode_) startMode_ = read.record;
  return ReadCodes(*read.record);
}

int DisplayModeController::SwitchDisplayMode(int modeCode) {
  if (!current_) return kSwitchFailed;
  std::optional<DisplayModeRecord> wanted = ModeForCode(*current_, modeCode);
  if (!wanted || !modes_.Apply(*wanted)) return kSwitchFailed;
  // A later "depth unchanged" switch means the depth now shown, not the one read before.
  current_ = wanted;
  return kSwitchSucceeded;
}

bool DisplayModeController::ApplyDepth(int bitsPerPixel) {
  if (!current_) return false;
  DisplayModeRecord wanted = *current_;
  wanted.bitsPerPixel = bitsPerPixel;
  if (!modes_.Apply(wanted)) return false;
  current_ = wanted;
  return true;
}

bool DisplayModeController::RestoreStartMode() {
  if (!startMode_) return true;
  if (!PutModeBack(modes_, *startMode_)) return false;
  current_ = startMode_;
  return true;
}

}  // namespace showcast::platform
