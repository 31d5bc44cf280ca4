/*
 * Reduces a picture conversion to a capture outcome: the specific ConvertError is dropped, and a
 * caller sees Failed with zero bytes, never Ended, so a bad rectangle cannot stop capturing for
 * good.
 */
#include "outside/projector/image_backend.h"

#include "outside/projector/pixel_convert.h"

namespace showcast::projector {

CaptureOutcome CaptureFromImage(const ScreenImage& screen, const protocol::FrameRect& rect,
                                std::uint8_t colourCode, bool fullPicture,
                                std::span<std::uint8_t> out) {
  const ConvertResult converted = WriteStreamPicture(screen, rect, colourCode, fullPicture, out);
  if (converted.error != ConvertError::None) return {0, CaptureStatus::Failed};
  return {converted.bytesWritten, CaptureStatus::Ok};
}

}  // namespace showcast::projector
