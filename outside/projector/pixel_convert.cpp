#include "outside/projector/pixel_convert.h"

#include <cstddef>
#include <vector>

#include "showcast/stream/little_endian.h"
#include "showcast/stream/pixel_layout.h"

namespace showcast::projector {
namespace {

constexpr std::uint32_t kCubeLevels = 6;
constexpr std::uint32_t kCubeStep = 51;
constexpr std::uint32_t kCubeEntries = kCubeLevels * kCubeLevels * kCubeLevels;
constexpr std::uint32_t kGreysPerStep = 8;
constexpr std::uint32_t kCellBits = 6;
constexpr std::uint32_t kCellCount = 1u << (3 * kCellBits);
constexpr std::uint32_t kWeightR = 3;
constexpr std::uint32_t kWeightG = 4;
constexpr std::uint32_t kWeightB = 2;
constexpr std::uint32_t kWeightSum = kWeightR + kWeightG + kWeightB;

stream::Palette BuildPalette() {
  stream::Palette palette{};
  for (std::uint32_t i = 0; i < kCubeEntries; ++i) {
    palette[i] = {static_cast<std::uint8_t>(i / 36 * kCubeStep),
                  static_cast<std::uint8_t>(i / 6 % 6 * kCubeStep),
                  static_cast<std::uint8_t>(i % 6 * kCubeStep)};
  }
  std::uint32_t next = kCubeEntries;
  for (std::uint32_t step = 0; step + 1 < kCubeLevels; ++step) {
    for (std::uint32_t j = 1; j <= kGreysPerStep; ++j) {
      const auto v = static_cast<std::uint8_t>(
          step * kCubeStep + (kCubeStep * j + (kGreysPerStep + 1) / 2) / (kGreysPerStep + 1));
      palette[next++] = {v, v, v};
    }
  }
  return palette;
}

std::uint32_t Distance(const stream::Rgb& a, const stream::Rgb& b) {
  const int dr = a.r - b.r;
  const int dg = a.g - b.g;
  const int db = a.b - b.b;
  return static_cast<std::uint32_t>(static_cast<int>(kWeightR) * dr * dr +
                                    static_cast<int>(kWeightG) * dg * dg +
                                    static_cast<int>(kWeightB) * db * db);
}

// The top six bits of red, green and blue of a 0x00RRGGBB pixel, side by side.
std::uint32_t CellOf(std::uint32_t rgb) {
  return ((rgb >> 6) & 0x3F000u) | ((rgb >> 4) & 0xFC0u) | ((rgb >> 2) & 0x3Fu);
}

// The nearest grey under the weighted distance is the one nearest to the weighted mean of the
// channels, so it depends only on 3r + 4g + 2b; indexed by that sum.
std::vector<std::uint8_t> BuildGreyBySum(const stream::Palette& palette) {
  std::vector<std::uint8_t> greyBySum(kWeightSum * 255 + 1);
  for (std::uint32_t sum = 0; sum < greyBySum.size(); ++sum) {
    std::uint32_t bestGap = UINT32_MAX;
    for (std::uint32_t i = 0; i < stream::kPaletteEntries; ++i) {
      const stream::Rgb& c = palette[i];
      if (c.r != c.g || c.g != c.b) continue;
      const std::uint32_t scaled = kWeightSum * c.r;
      const std::uint32_t gap = scaled > sum ? scaled - sum : sum - scaled;
      if (gap < bestGap) {
        bestGap = gap;
        greyBySum[sum] = static_cast<std::uint8_t>(i);
      }
    }
  }
  return greyBySum;
}

// The weighted distance separates over the channels, so the nearest cube colour rounds each
// channel on its own and the only other candidate is the nearest grey: each cell costs O(1).
std::vector<std::uint8_t> BuildLookup(const stream::Palette& palette) {
  const std::vector<std::uint8_t> greyBySum = BuildGreyBySum(palette);
  std::vector<std::uint8_t> lookup(kCellCount);
  constexpr std::uint32_t kCellMask = (1u << kCellBits) - 1;
  constexpr std::uint32_t kCellWidth = 1u << (8 - kCellBits);
  for (std::uint32_t cell = 0; cell < kCellCount; ++cell) {
    // The middle of the cell stands for every colour in it.
    const auto centre = [&](std::uint32_t shift) {
      return static_cast<std::uint8_t>(((cell >> shift) & kCellMask) * kCellWidth + kCellWidth / 2);
    };
    const stream::Rgb c{centre(2 * kCellBits), centre(kCellBits), centre(0)};
    const std::uint32_t cube = (c.r + kCubeStep / 2) / kCubeStep * 36 +
                               (c.g + kCubeStep / 2) / kCubeStep * 6 +
                               (c.b + kCubeStep / 2) / kCubeStep;
    const std::uint8_t grey = greyBySum[kWeightR * c.r + kWeightG * c.g + kWeightB * c.b];
    lookup[cell] = Distance(c, palette[grey]) < Distance(c, palette[cube])
                       ? grey
                       : static_cast<std::uint8_t>(cube);
  }
  return lookup;
}

const std::vector<std::uint8_t>& Lookup() {
  static const std::vector<std::uint8_t> lookup = BuildLookup(FixedPalette());
  return lookup;
}

std::uint8_t* WriteRowPalette8(const std::uint32_t* src, std::uint32_t width, std::uint8_t* out) {
  const std::uint8_t* lookup = Lookup().data();
  for (std::uint32_t x = 0; x < width; ++x) *out++ = lookup[CellOf(src[x])];
  return out;
}

std::uint8_t* WriteRowRgb16(const std::uint32_t* src, std::uint32_t width, std::uint8_t* out) {
  for (std::uint32_t x = 0; x < width; ++x, out += 2) {
    const std::uint32_t p = src[x];
    stream::StoreLe16(
        out, stream::PackRgb565({static_cast<std::uint8_t>(p >> 16),
                                 static_cast<std::uint8_t>(p >> 8), static_cast<std::uint8_t>(p)}));
  }
  return out;
}

std::uint8_t* WriteRowRgb24(const std::uint32_t* src, std::uint32_t width, std::uint8_t* out) {
  for (std::uint32_t x = 0; x < width; ++x, out += 3) {
    const std::uint32_t p = src[x];
    out[stream::kRgb24Blue] = static_cast<std::uint8_t>(p);
    out[stream::kRgb24Green] = static_cast<std::uint8_t>(p >> 8);
    out[stream::kRgb24Red] = static_cast<std::uint8_t>(p >> 16);
  }
  return out;
}

}  // namespace

const stream::Palette& FixedPalette() {
  static const stream::Palette palette = BuildPalette();
  return palette;
}

std::uint8_t NearestPaletteIndex(std::uint32_t rgb) {
  return Lookup()[CellOf(rgb)];
}

ConvertResult WriteStreamPicture(const PixelView& screen, const stream::FrameRect& rect,
                                 std::uint8_t colourCode, bool fullPicture,
                                 std::span<std::uint8_t> out) {
  using stream::ColourCode;
  if (stream::BytesPerPixel(colourCode) == 0) return {0, ConvertError::UnsupportedColourCode};
  if (rect.left > rect.right || rect.top > rect.bottom || rect.right > screen.widthPx ||
      rect.bottom > screen.heightPx) {
    return {0, ConvertError::RectangleOutsideScreen};
  }
  const std::uint32_t bytes = stream::RawPictureBytes(colourCode, rect, fullPicture);
  if (bytes > out.size()) return {0, ConvertError::BufferTooSmall};

  const std::uint32_t width = rect.Width();
  std::uint8_t* p = out.data();
  const auto code = static_cast<ColourCode>(colourCode);
  if (fullPicture && code == ColourCode::Palette8) {
    stream::WriteBitmapBlock(out.first<stream::kBitmapBlockBytes>(), width, rect.Height(),
                             FixedPalette());
    p += stream::kBitmapBlockBytes;
  }
  for (std::uint32_t y = rect.bottom; y-- > rect.top;) {
    const std::uint32_t* src = screen.pixels + std::size_t{y} * screen.strideWords + rect.left;
    switch (code) {
      case ColourCode::Palette8:
        p = WriteRowPalette8(src, width, p);
        break;
      case ColourCode::Rgb16:
        p = WriteRowRgb16(src, width, p);
        break;
      case ColourCode::Rgb24:
        p = WriteRowRgb24(src, width, p);
        break;
    }
  }
  return {bytes, ConvertError::None};
}

}  // namespace showcast::projector
