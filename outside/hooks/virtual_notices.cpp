#include "outside/hooks/virtual_notices.h"

#include <algorithm>

#include "outside/hooks/hook_session.h"

namespace showcast::hooks {
namespace {

bool RowDiffers(const projector::ScreenImage& a, const projector::ScreenImage& b,
                std::uint32_t row) {
  const auto start = static_cast<std::ptrdiff_t>(std::size_t{row} * a.widthPx);
  const auto end = start + static_cast<std::ptrdiff_t>(a.widthPx);
  return !std::equal(a.pixels.begin() + start, a.pixels.begin() + end, b.pixels.begin() + start);
}

}  // namespace

std::vector<RowBand> ChangedRowBands(const projector::ScreenImage& previousFrame,
                                     const projector::ScreenImage& currentFrame) {
  const std::int64_t heightPx = currentFrame.heightPx;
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
    const std::uint32_t top = row;
    while (row < currentFrame.heightPx && RowDiffers(previousFrame, currentFrame, row)) ++row;
    const RowBand band = ClampedBand(top, row, heightPx);
    if (band.bottomRow > band.topRow) bands.push_back(band);
  }
  return bands;
}

std::size_t PostChangedRows(const projector::ScreenImage& previousFrame,
                            const projector::ScreenImage& currentFrame) {
  std::size_t posted = 0;
  for (const RowBand band : ChangedRowBands(previousFrame, currentFrame)) {
    if (TheHookSession().PostVirtualRows(band)) ++posted;
  }
  return posted;
}

bool PressVirtualHotKey() {
  return TheHookSession().PressVirtualHotKey();
}

}  // namespace showcast::hooks
