// Drawing primitives for synthetic screens; everything is clipped to the image.
#pragma once

#include <cstdint>
#include <string_view>

#include "outside/projector/screen_image.h"

namespace showcast::projector {

// Right and bottom are exclusive; coordinates may lie off the screen.
struct PixelRect {
  std::int32_t leftPx = 0;
  std::int32_t topPx = 0;
  std::int32_t rightPx = 0;
  std::int32_t bottomPx = 0;

  // Negative when the rectangle is inverted.
  std::int32_t WidthPx() const { return rightPx - leftPx; }
  // Negative when the rectangle is inverted.
  std::int32_t HeightPx() const { return bottomPx - topPx; }
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// Sets every pixel of the part of `rect` that lies on the screen to rgb.
void FillRect(ScreenImage& screen, const PixelRect& rect, std::uint32_t rgb);

// Draws a border `thicknessPx` wide just inside `rect`.
void OutlineRect(ScreenImage& screen, const PixelRect& rect, std::int32_t thicknessPx,
                 std::uint32_t rgb);

// Width of `text` drawn at `scale`, including the gap after its last glyph.
std::int32_t TextWidthPx(std::string_view text, std::int32_t scale);

// Height of one line of text at `scale`, without spacing between lines.
std::int32_t TextHeightPx(std::int32_t scale);

// Draws the set pixels of each glyph as scale x scale squares, the first glyph's top left corner
// at (xPx, yPx); clear pixels keep what is underneath. Returns x just past the last glyph.
std::int32_t DrawText(ScreenImage& screen, std::int32_t xPx, std::int32_t yPx,
                      std::string_view text, std::int32_t scale, std::uint32_t rgb);

}  // namespace showcast::projector
