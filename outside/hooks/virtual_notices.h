// Drawing notices for the virtual screen, which draws in this process and so tells the hooks
// itself what it changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "outside/hooks/row_band.h"
#include "outside/projector/screen_image.h"

namespace showcast::hooks {

// A frame's pixels as ScreenImage lays them out, owned elsewhere, so frames handed over the C
// boundary are read without a copy.
struct FrameView {
  std::span<const std::uint32_t> pixels;
  std::uint32_t widthPx = 0;
  std::uint32_t heightPx = 0;
};

// A view of `image`, valid while it is.
FrameView ViewOf(const projector::ScreenImage& image);

// Each run of consecutive rows that differ between the frames, top first; every row of
// currentFrame when the sizes differ.
std::vector<RowBand> ChangedRowBands(FrameView previousFrame, FrameView currentFrame);
std::vector<RowBand> ChangedRowBands(const projector::ScreenImage& previousFrame,
                                     const projector::ScreenImage& currentFrame);

// Posts one drawing notice per changed band to the window hooked with the virtual backend;
// returns how many were posted (0 when no virtual hook is set).
std::size_t PostChangedRows(FrameView previousFrame, FrameView currentFrame);
std::size_t PostChangedRows(const projector::ScreenImage& previousFrame,
                            const projector::ScreenImage& currentFrame);

// Stands in for the hot key being pressed; true if the hot-key notice was posted, which needs
// the virtual backend hooked and the hot key on.
bool PressVirtualHotKey();

}  // namespace showcast::hooks
