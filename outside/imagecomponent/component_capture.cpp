/*
 * Reads an eight-bit picture through an ImageComponent, in one piece or in strips, and joins the
 * read-outs into one picture with its bottom row first. ComponentCapture::Capture chooses the
 * areas, and AppendReadOut checks each read-out and trims its bitmap block. BackendImageComponent
 * supplies read-outs from a CaptureBackend. readOut_ is scratch space reused by every read-out, so
 * one ComponentCapture cannot serve two captures at once.
 */
#include "outside/imagecomponent/component_capture.h"

#include <span>

#include "protocol/bitmap_block.h"

namespace showcast::imagecomponent {

namespace {
constexpr std::uint8_t kEightBitColourCode = 4;
}  // namespace

bool BackendImageComponent::Capture(std::uint32_t xPx, std::uint32_t yPx, std::uint32_t widthPx,
                                    std::uint32_t heightPx, std::vector<std::uint8_t>& readOut) {
  // Added in 64 bits so that a huge origin cannot wrap to a small edge and pass the bounds check.
  const std::uint64_t right = std::uint64_t{xPx} + widthPx;
  const std::uint64_t bottom = std::uint64_t{yPx} + heightPx;
  if (right > backend_.WidthPx() || bottom > backend_.HeightPx()) return false;
  const protocol::FrameRect rect{static_cast<std::uint16_t>(xPx), static_cast<std::uint16_t>(yPx),
                                 static_cast<std::uint16_t>(right),
                                 static_cast<std::uint16_t>(bottom)};
  readOut.resize(protocol::RawPictureBytes(kEightBitColourCode, rect, true));
  const projector::CaptureOutcome outcome =
      backend_.Capture(rect, kEightBitColourCode, true, readOut);
  if (outcome.status != projector::CaptureStatus::Ok) return false;
  readOut.resize(outcome.bytesWritten);
  return true;
}

bool ComponentCapture::AppendReadOut(std::uint32_t top, std::uint32_t bottom,
                                     const protocol::FrameRect& rect, bool keepBlock,
                                     std::vector<std::uint8_t>& out) {
  const std::uint32_t width = rect.Width();
  if (!component_.Capture(rect.left, top, width, bottom - top, readOut_)) return false;
  // One byte per pixel and no row padding: a 100 x 10 area must give 1078 + 1000 = 2078 bytes.
  if (readOut_.size() != protocol::kBitmapBlockBytes + std::size_t{width} * (bottom - top)) {
    return false;
  }
  const auto from = readOut_.begin() + (keepBlock ? 0 : protocol::kBitmapBlockBytes);
  out.insert(out.end(), from, readOut_.end());
  return true;
}

int ComponentCapture::Capture(const protocol::FrameRect& rect, bool fullHeight, bool fullPicture,
                              std::vector<std::uint8_t>& out) {
  out.clear();
  const std::uint32_t height = rect.Height();
  const std::uint32_t stripHeight = height / kStripCount;
  if (rect.Width() == 0 || height == 0) return 1;
  // With fewer than kStripCount rows the upper strips would be empty, so such a picture is read
  // whole.
  if (!fullHeight || stripHeight == 0) {
    if (AppendReadOut(rect.top, rect.bottom, rect, fullPicture, out)) return 0;
    out.clear();
    return 1;
  }
  // Runs from the bottom strip up to match the row order. Height 1083 from row 0 gives strips
  // 810-1083, 540-810, 270-540 and 0-270.
  for (std::uint32_t i = kStripCount; i-- > 0;) {
    const std::uint32_t top = rect.top + i * stripHeight;
    const std::uint32_t bottom = i + 1 == kStripCount ? rect.bottom : top + stripHeight;
    const bool first = i + 1 == kStripCount;
    if (!AppendReadOut(top, bottom, rect, fullPicture && first, out)) {
      out.clear();
      return 1;
    }
    // The block kept from the first strip describes that strip alone, so its size is rewritten for
    // the full picture.
    if (fullPicture && first) {
      protocol::FixBitmapBlockSize(std::span(out).first<protocol::kBitmapBlockBytes>(),
                                   rect.Width(), height);
    }
  }
  return 0;
}

}  // namespace showcast::imagecomponent
