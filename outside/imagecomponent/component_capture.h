// Eight-bit capture through the image component of the older Windows path, which hands every
// read-out back as a complete bitmap (block, then rows bottom first). Screens as tall as the whole
// display are read in four strips to keep each read-out small.
#pragma once

#include <cstdint>
#include <vector>

#include "outside/projector/capture_backend.h"
#include "protocol/frame_format.h"

namespace showcast::imagecomponent {

class ImageComponent {
 public:
  virtual ~ImageComponent() = default;
  // Reads the widthPx x heightPx area at (xPx, yPx) into `readOut` as the 1078-byte bitmap block
  // followed by palette-index rows bottom first; false when the area cannot be read.
  virtual bool Capture(std::uint32_t xPx, std::uint32_t yPx, std::uint32_t widthPx,
                       std::uint32_t heightPx, std::vector<std::uint8_t>& readOut) = 0;
};

// The component reading a capture backend's screen.
class BackendImageComponent final : public ImageComponent {
 public:
  explicit BackendImageComponent(projector::CaptureBackend& backend) : backend_(backend) {}
  // Grabs the area as a full colour-code-4 picture from the backend.
  bool Capture(std::uint32_t xPx, std::uint32_t yPx, std::uint32_t widthPx, std::uint32_t heightPx,
               std::vector<std::uint8_t>& readOut) override;

 private:
  projector::CaptureBackend& backend_;
};

inline constexpr std::uint32_t kStripCount = 4;

class ComponentCapture {
 public:
  explicit ComponentCapture(ImageComponent& component) : component_(component) {}

  // Replaces `out` with the colour-code-4 picture of `rect`: rows bottom first, opened by the
  // bitmap block when fullPicture. fullHeight reads the picture in kStripCount strips, the
  // bottom one taking the rows left over by the division. Returns 0 on success; 1 with `out`
  // empty when any read-out fails or has the wrong size, as a picture with rows missing would
  // be shown skewed.
  int Capture(const protocol::FrameRect& rect, bool fullHeight, bool fullPicture,
              std::vector<std::uint8_t>& out);

 private:
  // Reads one area and appends its rows to `out`, with its block when keepBlock.
  bool AppendReadOut(std::uint32_t top, std::uint32_t bottom, const protocol::FrameRect& rect,
                     bool keepBlock, std::vector<std::uint8_t>& out);

  ImageComponent& component_;
  std::vector<std::uint8_t> readOut_;
};

}  // namespace showcast::imagecomponent
