/*
 * Paints rectangles, borders and text into a ScreenImage. Borders and glyph pixels are all drawn
 * through FillRect, which alone touches the pixel array and does the clipping, so the other
 * functions may pass coordinates that lie off the screen.
 */
#include "outside/projector/raster.h"

#include <algorithm>
#include <cstddef>

#include "outside/projector/bitmap_font.h"

namespace showcast::projector {

void FillRect(ScreenImage& screen, const PixelRect& rect, std::uint32_t rgb) {
  const std::int32_t left = std::max(rect.leftPx, 0);
  const std::int32_t top = std::max(rect.topPx, 0);
  const std::int32_t right = std::min(rect.rightPx, static_cast<std::int32_t>(screen.widthPx));
  const std::int32_t bottom = std::min(rect.bottomPx, static_cast<std::int32_t>(screen.heightPx));
  // Clipping can leave nothing: a rectangle wholly off the screen ends up with left >= right or
  // top >= bottom, as does an inverted one.
  if (left >= right || top >= bottom) return;
  for (std::int32_t y = top; y < bottom; ++y) {
    auto row = screen.pixels.begin() + static_cast<std::ptrdiff_t>(y) * screen.widthPx;
    std::fill(row + left, row + right, rgb);
  }
}

void OutlineRect(ScreenImage& screen, const PixelRect& rect, std::int32_t thicknessPx,
                 std::uint32_t rgb) {
  const std::int32_t t = thicknessPx;
  FillRect(screen, {rect.leftPx, rect.topPx, rect.rightPx, rect.topPx + t}, rgb);
  FillRect(screen, {rect.leftPx, rect.bottomPx - t, rect.rightPx, rect.bottomPx}, rgb);
  // The side bands run the full height and paint the corners a second time, which changes nothing
  // as the colour is the same.
  FillRect(screen, {rect.leftPx, rect.topPx, rect.leftPx + t, rect.bottomPx}, rgb);
  FillRect(screen, {rect.rightPx - t, rect.topPx, rect.rightPx, rect.bottomPx}, rgb);
}

// Counts bytes, as DrawText does, so DrawText returns xPx plus this width.
std::int32_t TextWidthPx(std::string_view text, std::int32_t scale) {
  return static_cast<std::int32_t>(text.size()) * kGlyphAdvancePx * scale;
}

std::int32_t TextHeightPx(std::int32_t scale) {
  return kGlyphHeightPx * scale;
}

std::int32_t DrawText(ScreenImage& screen, std::int32_t xPx, std::int32_t yPx,
                      std::string_view text, std::int32_t scale, std::uint32_t rgb) {
  std::int32_t x = xPx;
  for (const char c : text) {
    const GlyphRows& rows = Glyph(c);
    for (std::int32_t row = 0; row < kGlyphHeightPx; ++row) {
      const std::uint8_t bits = rows[static_cast<std::size_t>(row)];
      for (std::int32_t col = 0; col < kGlyphWidthPx; ++col) {
        // The leftmost column is the highest of the kGlyphWidthPx low bits, hence the reversed
        // shift.
        if (((bits >> (kGlyphWidthPx - 1 - col)) & 1) == 0) continue;
        const std::int32_t left = x + col * scale;
        const std::int32_t top = yPx + row * scale;
        FillRect(screen, {left, top, left + scale, top + scale}, rgb);
      }
    }
    x += kGlyphAdvancePx * scale;
  }
  return x;
}

}  // namespace showcast::projector
