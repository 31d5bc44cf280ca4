// Drawing notices for the virtual screen, which draws in this process and so tells the hooks
// itself what it changed.
#pragma once

#include <cstddef>
#include <vector>

#include "outside/hooks/row_band.h"
#include "outside/projector/screen_image.h"

namespace showcast::hooks {

// Each run of consecutive rows that differ between the frames, top first; every row of
// currentFrame when the sizes differ.
std::vector<RowBand> ChangedRowBands(const projector::ScreenImage& previousFrame,
                                     const projector::ScreenImage& currentFrame);

// Posts one drawing notice per changed band to the window hooked with the virtual backend;
// returns how many were posted (0 when no virtual hook is set).
std::size_t PostChangedRows(const projector::ScreenImage& previousFrame,
                            const projector::ScreenImage& currentFrame);

// Stands in for the hot key being pressed; true if the hot-key notice was posted, which needs
// the virtual backend hooked and the hot key on.
bool PressVirtualHotKey();

}  // namespace showcast::hooks
