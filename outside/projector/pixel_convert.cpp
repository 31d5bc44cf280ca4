#include "outside/projector/pixel_convert.h"

#include <bit>
#include <cstddef>
#include <cstring>
#include <vector>

#include "protocol/little_endian.h"
#include "protocol/pixel_layout.h"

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

protocol::Palette BuildPalette() {
  protocol::Palette palette{};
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

std::uint32_t Distance(const protocol::Rgb& a, const protocol::Rgb& b) {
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
std::vector<std::uint8_t> BuildGreyBySum(const protocol::Palette& palette) {
  std::vector<std::uint8_t> greyBySum(kWeightSum * 255 + 1);
  for (std::uint32_t sum = 0; sum < greyBySum.size(); ++sum) {
    std::uint32_t bestGap = UINT32_MAX;
    for (std::uint32_t i = 0; i < protocol::kPaletteEntries; ++i) {
      const protocol::Rgb& c = palette[i];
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
std::vector<std::uint8_t> BuildLookup(const protocol::Palette& palette) {
  const std::vector<std::uint8_t> greyBySum = BuildGreyBySum(palette);
  std::vector<std::uint8_t> lookup(kCellCount);
  constexpr std::uint32_t kCellMask = (1u << kCellBits) - 1;
  constexpr std::uint32_t kCellWidth = 1u << (8 - kCellBits);
  for (std::uint32_t cell = 0; cell < kCellCount; ++cell) {
    // The middle of the cell stands for every colour in it.
    const auto centre = [&](std::uint32_t shift) {
      return static_cast<std::uint8_t>(((cell >> shift) & kCellMask) * kCellWidth + kCellWidth / 2);
    };
    const protocol::Rgb c{centre(2 * kCellBits), centre(kCellBits), centre(0)};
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

// Rows are converted a vector of pixels at a time, with the compiler's portable vector types.
// The processor's best clone is chosen once at load time, so the build keeps its baseline; the
// byte shuffle of 24-bit rows needs SSSE3 to be one instruction. ThreadSanitizer's runtime is not
// ready when load-time resolvers run, so its builds keep the portable code alone.
#if defined(__SANITIZE_THREAD__)
#define SHOWCAST_LOAD_TIME_CLONES
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define SHOWCAST_LOAD_TIME_CLONES
#endif
#endif
#ifndef SHOWCAST_LOAD_TIME_CLONES
#define SHOWCAST_LOAD_TIME_CLONES __attribute__((target_clones("avx2", "ssse3", "default")))
#endif

static_assert(std::endian::native == std::endian::little,
              "vector stores write the stream's little-endian bytes in host order");
using Bytes16 = std::uint8_t __attribute__((vector_size(16)));
using Words8 = std::uint32_t __attribute__((vector_size(32)));
using Halves8 = std::uint16_t __attribute__((vector_size(16)));

SHOWCAST_LOAD_TIME_CLONES std::uint8_t* WriteRowRgb16(const std::uint32_t* src, std::uint32_t width,
                                                      std::uint8_t* out) {
  constexpr std::uint32_t kPixels = sizeof(Words8) / sizeof(std::uint32_t);
  std::uint32_t x = 0;
  for (; x + kPixels <= width; x += kPixels, out += sizeof(Halves8)) {
    Words8 p;
    std::memcpy(&p, src + x, sizeof p);
    // protocol::PackRgb565 on eight pixels at once.
    const Halves8 packed = __builtin_convertvector(
        ((p >> 8) & 0xF800u) | ((p >> 5) & 0x07E0u) | ((p >> 3) & 0x001Fu), Halves8);
    std::memcpy(out, &packed, sizeof packed);
  }
  for (; x < width; ++x, out += 2) {
    const std::uint32_t p = src[x];
    protocol::StoreLe16(out, protocol::PackRgb565({static_cast<std::uint8_t>(p >> 16),
                                                   static_cast<std::uint8_t>(p >> 8),
                                                   static_cast<std::uint8_t>(p)}));
  }
  return out;
}

// Sixteen pixels (64 bytes) become 48 bytes: each output vector drops the top byte of every
// pixel from two neighbouring input vectors.
SHOWCAST_LOAD_TIME_CLONES std::uint8_t* WriteRowRgb24(const std::uint32_t* src, std::uint32_t width,
                                                      std::uint8_t* out) {
  static_assert(protocol::kRgb24Blue == 0 && protocol::kRgb24Green == 1 && protocol::kRgb24Red == 2,
                "the shuffle keeps little-endian 0x00RRGGBB bytes in memory order");
  constexpr std::uint32_t kPixels = 16;
  std::uint32_t x = 0;
  for (; x + kPixels <= width; x += kPixels, out += 3 * kPixels) {
    Bytes16 a, b, c, d;
    std::memcpy(&a, src + x, sizeof a);
    std::memcpy(&b, src + x + 4, sizeof b);
    std::memcpy(&c, src + x + 8, sizeof c);
    std::memcpy(&d, src + x + 12, sizeof d);
    const Bytes16 first =
        __builtin_shufflevector(a, b, 0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 16, 17, 18, 20);
    const Bytes16 second =
        __builtin_shufflevector(b, c, 5, 6, 8, 9, 10, 12, 13, 14, 16, 17, 18, 20, 21, 22, 24, 25);
    const Bytes16 third = __builtin_shufflevector(c, d, 10, 12, 13, 14, 16, 17, 18, 20, 21, 22, 24,
                                                  25, 26, 28, 29, 30);
    std::memcpy(out, &first, sizeof first);
    std::memcpy(out + 16, &second, sizeof second);
    std::memcpy(out + 32, &third, sizeof third);
  }
  for (; x < width; ++x, out += 3) {
    const std::uint32_t p = src[x];
    out[protocol::kRgb24Blue] = static_cast<std::uint8_t>(p);
    out[protocol::kRgb24Green] = static_cast<std::uint8_t>(p >> 8);
    out[protocol::kRgb24Red] = static_cast<std::uint8_t>(p >> 16);
  }
  return out;
}

}  // namespace

const protocol::Palette& FixedPalette() {
  static const protocol::Palette palette = BuildPalette();
  return palette;
}

std::uint8_t NearestPaletteIndex(std::uint32_t rgb) {
  return Lookup()[CellOf(rgb)];
}

ConvertResult WriteStreamPicture(const PixelView& screen, const protocol::FrameRect& rect,
                                 std::uint8_t colourCode, bool fullPicture,
                                 std::span<std::uint8_t> out) {
  using protocol::ColourCode;
  if (protocol::BytesPerPixel(colourCode) == 0) return {0, ConvertError::UnsupportedColourCode};
  if (rect.left > rect.right || rect.top > rect.bottom || rect.right > screen.widthPx ||
      rect.bottom > screen.heightPx) {
    return {0, ConvertError::RectangleOutsideScreen};
  }
  const std::uint32_t bytes = protocol::RawPictureBytes(colourCode, rect, fullPicture);
  if (bytes > out.size()) return {0, ConvertError::BufferTooSmall};

  const std::uint32_t width = rect.Width();
  std::uint8_t* p = out.data();
  const auto code = static_cast<ColourCode>(colourCode);
  if (fullPicture && code == ColourCode::Palette8) {
    protocol::WriteBitmapBlock(out.first<protocol::kBitmapBlockBytes>(), width, rect.Height(),
                               FixedPalette());
    p += protocol::kBitmapBlockBytes;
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
