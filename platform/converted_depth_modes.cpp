/*
 * Overlays a remembered depth on the real screen's mode, so reads show the converted depth while
 * the wrapped screen receives only size changes at its own depth.
 */
#include "platform/converted_depth_modes.h"

namespace showcast::platform {
namespace {

bool IsConvertibleDepth(int bitsPerPixel) {
  return bitsPerPixel == 8 || bitsPerPixel == 16 || bitsPerPixel == 24;
}

}  // namespace

DisplayModeRead ConvertedDepthModes::Read() {
  DisplayModeRead read = screen_.Read();
  if (read.record && convertedBitsPerPixel_) read.record->bitsPerPixel = *convertedBitsPerPixel_;
  return read;
}

bool ConvertedDepthModes::Apply(const DisplayModeRecord& mode) {
  const DisplayModeRead read = screen_.Read();
  if (!read.record) return false;
  // On a 32-bit screen, asking for 32 clears the override and asking for 16 stores it.
  const bool screenDepth = mode.bitsPerPixel == read.record->bitsPerPixel;
  if (!screenDepth && !IsConvertibleDepth(mode.bitsPerPixel)) return false;
  if (read.record->widthPx != mode.widthPx || read.record->heightPx != mode.heightPx) {
    DisplayModeRecord sized = mode;
    // The override is updated only after this succeeds, so a refused size leaves the old depth in
    // force.
    sized.bitsPerPixel = read.record->bitsPerPixel;
    if (!screen_.Apply(sized)) return false;
  }
  if (screenDepth) {
    convertedBitsPerPixel_.reset();
  } else {
    convertedBitsPerPixel_ = mode.bitsPerPixel;
  }
  return true;
}

}  // namespace showcast::platform
