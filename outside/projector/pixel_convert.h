// Turns a rectangle of a screen into the picture bytes a frame carries for colour code 4, 8 or 16.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "outside/projector/screen_image.h"
#include "protocol/bitmap_block.h"
#include "protocol/frame_format.h"

namespace showcast::projector {

// The palette of colour code 4: indices 0-215 are the 6x6x6 cube with levels 0, 51, ..., 255
// (index 36 r + 6 g + b), indices 216-255 the 40 greys that split each step between two cube
// greys into nine. Slides are mostly greys, and the cube alone has only six of them.
const protocol::Palette& FixedPalette();

// Index of the palette colour nearest to rgb (0x00RRGGBB), distance weighted 3:4:2 for red, green
// and blue as the eye is most sensitive to green and least to blue. Looked up in a table over the
// top six bits of each channel: five would merge neighbouring greys. Every palette colour maps to
// its own index.
std::uint8_t NearestPaletteIndex(std::uint32_t rgb);

enum class ConvertError {
  None = 0,
  UnsupportedColourCode,   // not 4, 8 or 16
  RectangleOutsideScreen,  // inverted, or reaching past the screen's right or bottom edge
  BufferTooSmall,          // `out` cannot hold the picture
};

struct ConvertResult {
  std::uint32_t bytesWritten = 0;
  ConvertError error = ConvertError::None;
};

// Pixels laid out like ScreenImage's (0x00RRGGBB, top row first) but owned elsewhere and with rows
// strideWords 32-bit words apart, such as a frame grabbed from an X server. The top byte of each
// pixel is ignored, so little-endian BGRX memory reads as is.
struct PixelView {
  const std::uint32_t* pixels = nullptr;
  std::size_t strideWords = 0;
  std::uint32_t widthPx = 0;
  std::uint32_t heightPx = 0;
};

// A view over the whole of `screen`.
inline PixelView ViewOf(const ScreenImage& screen) {
  return {screen.pixels.data(), screen.widthPx, screen.widthPx, screen.heightPx};
}

// Writes the picture of `rect` (right and bottom exclusive) into `out`: its rows bottom row
// first, each (right - left) pixels with no padding; colour code 16 as blue, green, red, colour
// code 8 as little-endian 5-6-5, colour code 4 as FixedPalette() indices. A full picture of
// colour code 4 starts with the bitmap block describing the rectangle and the palette. On error
// nothing is written and bytesWritten is 0.
ConvertResult WriteStreamPicture(const PixelView& screen, const protocol::FrameRect& rect,
                                 std::uint8_t colourCode, bool fullPicture,
                                 std::span<std::uint8_t> out);

// The same for a whole ScreenImage.
inline ConvertResult WriteStreamPicture(const ScreenImage& screen, const protocol::FrameRect& rect,
                                        std::uint8_t colourCode, bool fullPicture,
                                        std::span<std::uint8_t> out) {
  return WriteStreamPicture(ViewOf(screen), rect, colourCode, fullPicture, out);
}

}  // namespace showcast::projector
