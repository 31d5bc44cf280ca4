#include "showcast/present/image_component_capture.h"

#include <algorithm>
#include <limits>

#include "outside/projector/projector_api.h"

namespace showcast::app {
namespace {

constexpr std::uint32_t kPaletteColourCode = 4;

bool FitsAFrameCoordinate(int value) {
  return value >= 0 && value <= std::numeric_limits<std::uint16_t>::max();
}

}  // namespace

int ComponentCapturePort::GetScreenPixel(int fullHeight, int left, int top, int right, int bottom,
                                         std::uint32_t* length, std::uint8_t* out,
                                         int incremental) {
  if (component_ == nullptr || length == nullptr || (*length & 0xFFu) != kPaletteColourCode) {
    return library_.GetScreenPixel(fullHeight, left, top, right, bottom, length, out, incremental);
  }
  if (out == nullptr || !FitsAFrameCoordinate(left) || !FitsAFrameCoordinate(top) ||
      !FitsAFrameCoordinate(right) || !FitsAFrameCoordinate(bottom)) {
    return stream::kCaptureFailed;
  }
  const protocol::FrameRect rect{static_cast<std::uint16_t>(left), static_cast<std::uint16_t>(top),
                                 static_cast<std::uint16_t>(right),
                                 static_cast<std::uint16_t>(bottom)};
  imagecomponent::ComponentCapture capture(*component_);
  if (capture.Capture(rect, fullHeight != 0, incremental == 0, picture_) != 0 ||
      picture_.size() > PROJECTOR_OUTPUT_BYTES) {
    return stream::kCaptureFailed;
  }
  std::copy(picture_.begin(), picture_.end(), out);
  *length = static_cast<std::uint32_t>(picture_.size());
  return stream::kCaptureOk;
}

}  // namespace showcast::app
