#include "showcast/stream/capture_rects.h"

#include <algorithm>

namespace showcast::stream {

void Unite(CaptureRect& c, const CaptureRect& r) {
  c.left = c.left == -1 ? r.left : std::min(c.left, r.left);
  c.top = c.top == -1 ? r.top : std::min(c.top, r.top);
  c.right = c.right == -1 ? r.right : std::max(c.right, r.right);
  c.bottom = c.bottom == -1 ? r.bottom : std::max(c.bottom, r.bottom);
}

std::optional<CaptureRect> NoticeRows(std::uintptr_t wParam, std::intptr_t lParam,
                                      const CaptureRect& screen) {
  const auto highWord = [](std::uintptr_t value) {
    return static_cast<std::int32_t>(static_cast<std::int16_t>((value >> 16) & 0xFFFF));
  };
  CaptureRect r{screen.left, highWord(wParam), screen.right,
                highWord(static_cast<std::uintptr_t>(lParam))};
  if (r.left < 0 || r.top < 0 || r.right < 0 || r.bottom < 0) return std::nullopt;
  const std::int32_t width = screen.right;
  const std::int32_t height = screen.bottom;
  if (r.left >= width) r.left = width - 4;
  if (r.top >= height) r.top = height - 1;
  r.right = std::min(r.right, width);
  r.bottom = std::min(r.bottom, height);
  return r;
}

CaptureRect CaptureBand(CaptureRect band, const CaptureRect& screen) {
  if (band.top == band.bottom) {
    band.top = band.top > screen.top ? band.top - 1 : screen.top;
    band.bottom = band.bottom < screen.bottom ? band.bottom + 1 : screen.bottom;
  }
  const std::int32_t d = (band.bottom - band.top) % 4;
  if (d != 0) {
    if (band.top >= d) {
      band.top -= d;
    } else {
      band.bottom += d;
    }
  }
  return band;
}

}  // namespace showcast::stream
