#include "outside/hooks/virtual_notices.h"

#include <algorithm>

#include "outside/hooks/hook_session.h"

namespace showcast::hooks {
namespace {

bool RowDiffers(FrameView a, FrameView b, std::uint32_t row) {
  const std::size_t start = std::size_t{row} * a.widthPx;
  const auto rowA = a.pixels.subspan(start, a.widthPx);
  return !std::equal(rowA.begin(), rowA.end(),
                     b.pixels.begin() + static_cast<std::ptrdiff_t>(start));
}

}  // namespace

FrameView ViewOf(const projector::ScreenImage& image) {
  return {image.pixels, image.widthPx, image.heightPx};
}

std::vector<RowBand> ChangedRowBands(FrameView previousFrame, FrameView currentFrame) {
  const std::int64_t heightPx = currentFrame.heightPx;
  // Rows of differently sized frames cannot be paired, so the whole current frame counts as
  // changed; a height of 0 gives no band.
  if (previousFrame.widthPx != currentFrame.widthPx ||
      previousFrame.heightPx != currentFrame.heightPx) {
    const RowBand whole = ClampedBand(0, heightPx, heightPx);
    return whole.bottomRow > whole.topRow ? std::vector<RowBand>{whole} : std::vector<RowBand>{};
  }
  std::vector<RowBand> bands;
  std::uint32_t row = 0;
  while (row < currentFrame.heightPx) {
    if (!RowDiffers(previousFrame, currentFrame, row)) {
      ++row;
      continue;
    }
    // If rows 1, 2 and 4 of 5 differ, the bands are {1, 3} and {4, 5}.
    const std::uint32_t top = row;
    while (row < currentFrame.heightPx && RowDiffers(previousFrame, currentFrame, row)) ++row;
    const RowBand band = ClampedBand(top, row, heightPx);
    // A run wholly below kMaxRow is clamped to an empty band and dropped.
    if (band.bottomRow > band.topRow) bands.push_back(band);
  }
  return bands;
}

std::vector<RowBand> ChangedRowBands(const projector::ScreenImage& previousFrame,
                                     const projector::ScreenImage& currentFrame) {
  return ChangedRowBands(ViewOf(previousFrame), ViewOf(currentFrame));
}

std::size_t PostChangedRows(FrameView previousFrame, FrameView currentFrame) {
  // Comparing whole frames is wasted work while nobody listens, as when capturing on a timer.
  if (!TheHookSession().VirtualHooked()) return 0;
  std::size_t posted = 0;
  for (const RowBand band : ChangedRowBands(previousFrame, currentFrame)) {
    // The hook may be removed after the check above, so only notices really posted are counted.
    if (TheHookSession().PostVirtualRows(band)) ++posted;
  }
  return posted;
}

std::size_t PostChangedRows(const projector::ScreenImage& previousFrame,
                            const projector::ScreenImage& currentFrame) {
  return PostChangedRows(ViewOf(previousFrame), ViewOf(currentFrame));
}

bool PressVirtualHotKey() {
  return TheHookSession().PressVirtualHotKey();
}

}  // namespace showcast::hooks
