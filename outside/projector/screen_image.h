// A screen as a capture backend sees it before it is turned into a stream picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace showcast::projector {

// 0x00RRGGBB per pixel, top row first, rows without padding.
struct ScreenImage {
  std::uint32_t widthPx = 0;
  std::uint32_t heightPx = 0;
  std::vector<std::uint32_t> pixels;

  // Makes the image widthPx x heightPx; pixels that existed before keep no particular meaning.
  void Resize(std::uint32_t newWidthPx, std::uint32_t newHeightPx) {
    widthPx = newWidthPx;
    heightPx = newHeightPx;
    pixels.resize(std::size_t{newWidthPx} * newHeightPx);
  }

  // The pixel at column x, row y counted from the top; both must lie inside the image.
  std::uint32_t At(std::uint32_t x, std::uint32_t y) const {
    return pixels[std::size_t{y} * widthPx + x];
  }

  friend bool operator==(const ScreenImage&, const ScreenImage&) = default;
};

// Packs 8-bit channels into the ScreenImage pixel layout.
constexpr std::uint32_t PackRgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return ((r & 0xFFu) << 16) | ((g & 0xFFu) << 8) | (b & 0xFFu);
}

}  // namespace showcast::projector
