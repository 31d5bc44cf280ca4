/*
 * Checks the conversion of 32-bit screen pixels into picture bytes for three colour codes: palette
 * indexes for 4, 5-6-5 words for 8, and blue, green, red bytes for 16. The first tests convert a
 * small ScreenImage and compare the result with bytes worked out by hand. Others hold the palette
 * lookup against a brute-force search, and refusals against a buffer that must stay untouched. The
 * last ones feed WriteStreamPicture a PixelView over padded memory, where the row stride differs
 * from the width. Random input comes from fixed seeds, so a failure repeats on the next run.
 */
#include "outside/projector/pixel_convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "protocol/bitmap_block.h"

namespace showcast::projector {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Pixels are listed row by row from the top, one 0xRRGGBB value each. The count is not checked
// against the size, so a caller must pass exactly widthPx * heightPx values.
ScreenImage MakeScreen(std::uint32_t widthPx, std::uint32_t heightPx,
                       std::vector<std::uint32_t> pixels) {
  ScreenImage screen;
  screen.widthPx = widthPx;
  screen.heightPx = heightPx;
  screen.pixels = std::move(pixels);
  return screen;
}

ScreenImage FilledScreen(std::uint32_t widthPx, std::uint32_t heightPx, std::uint32_t rgb) {
  return MakeScreen(widthPx, heightPx, std::vector<std::uint32_t>(widthPx * heightPx, rgb));
}

// The buffer is sized by RawPictureBytes, so each call also checks that the size calculation and
// the writer agree to the byte. The checks are EXPECTs, so the buffer is returned even after a
// failure and the caller's comparison still shows its contents.
Bytes Convert(const ScreenImage& screen, const protocol::FrameRect& rect, std::uint8_t colourCode,
              bool full) {
  Bytes out(protocol::RawPictureBytes(colourCode, rect, full));
  const ConvertResult result = WriteStreamPicture(screen, rect, colourCode, full, out);
  EXPECT_EQ(result.error, ConvertError::None);
  EXPECT_EQ(result.bytesWritten, out.size());
  return out;
}

// Right and bottom are exclusive, so they equal the width and height. The casts keep 16 bits,
// which limits this helper to screens of at most 65535 pixels a side.
protocol::FrameRect WholeScreen(const ScreenImage& screen) {
  return {0, 0, static_cast<std::uint16_t>(screen.widthPx),
          static_cast<std::uint16_t>(screen.heightPx)};
}

// Weighted as the lookup documents; the test's own copy, so a change there shows up here.
double WeightedDistance(const protocol::Rgb& a, const protocol::Rgb& b) {
  // The byte operands are promoted to int before subtracting, so a negative difference survives.
  // Two colours that differ only by 51 in green are sqrt(4 * 51 * 51) = 102 apart.
  const double dr = a.r - b.r;
  const double dg = a.g - b.g;
  const double db = a.b - b.b;
  return std::sqrt(3 * dr * dr + 4 * dg * dg + 2 * db * db);
}

// The narrowing casts do the masking: whatever sits in the top byte is dropped. 0x1F4E79 becomes
// (31, 78, 121).
protocol::Rgb Unpack(std::uint32_t rgb) {
  return {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
          static_cast<std::uint8_t>(rgb)};
}

// Top row red, green, blue; bottom row white, black and the cube colour (1, 2, 3).
const ScreenImage kSixColours =
    MakeScreen(3, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0x336699});

struct KnownPixelsCase {
  std::uint8_t colourCode;
  Bytes expected;
};

class KnownPixels : public testing::TestWithParam<KnownPixelsCase> {};

// Converts with full set to false, so colour code 4 yields bare palette indexes with no bitmap
// block in front of them.
TEST_P(KnownPixels, BottomRowComesFirstInTheColourCodesLayout) {
  const KnownPixelsCase& c = GetParam();
  EXPECT_EQ(Convert(kSixColours, WholeScreen(kSixColours), c.colourCode, false), c.expected);
}

// The expected bytes start with the second row of kSixColours. For 0x336699 in 5-6-5, the channels
// shrink to 6, 25 and 19, and 6 * 2048 + 25 * 32 + 19 = 13107, which is 0x3333. In the cube the
// steps are 51 apart, so the same colour is (1, 2, 3) and gives 36 + 12 + 3 = 51.
INSTANTIATE_TEST_SUITE_P(
    EveryColourCode, KnownPixels,
    testing::Values(
        // blue, green, red per pixel
        KnownPixelsCase{16,
                        {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x99, 0x66, 0x33, 0x00, 0x00, 0xFF,
                         0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00}},
        // 5-6-5 little-endian: white FFFF, black 0000, 336699 -> 3333, red F800, green 07E0,
        // blue 001F
        KnownPixelsCase{8,
                        {0xFF, 0xFF, 0x00, 0x00, 0x33, 0x33, 0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00}},
        // cube index 36 r + 6 g + b: white 215, black 0, (1,2,3) 51, red 180, green 30, blue 5
        KnownPixelsCase{4, {215, 0, 51, 180, 30, 5}}),
    [](const testing::TestParamInfo<KnownPixelsCase>& param) {
      // The 8-bit code is promoted to int by to_string, so it prints as a number and not as a
      // character. Test names may hold only letters, digits and underscores.
      return "ColourCode" + std::to_string(param.param.colourCode);
    });

struct SubRectangleCase {
  // Left, top, right, bottom, with right and bottom exclusive: {1, 0, 3, 2} covers columns 1 and 2
  // of rows 0 and 1.
  protocol::FrameRect rect;
  std::uint8_t colourCode;
  Bytes expected;
};

class SubRectangle : public testing::TestWithParam<SubRectangleCase> {};

// Pixel (x, y) of a 4x3 screen is red 0x40 y, green 0x40 x, blue 0xAA: every byte says where it
// came from.
TEST_P(SubRectangle, TakesOnlyTheRectanglesPixelsBottomRowFirst) {
  std::vector<std::uint32_t> pixels;
  for (std::uint32_t y = 0; y < 3; ++y) {
    // x runs fastest, which gives the row by row order MakeScreen expects. The largest channel
    // value is 0x40 * 3 = 0xC0, so no channel spills into its neighbour.
    for (std::uint32_t x = 0; x < 4; ++x) pixels.push_back(PackRgb(0x40 * y, 0x40 * x, 0xAA));
  }
  const ScreenImage screen = MakeScreen(4, 3, pixels);
  const SubRectangleCase& c = GetParam();
  EXPECT_EQ(Convert(screen, c.rect, c.colourCode, false), c.expected);
}

// In the first case the output starts at pixel (1, 1), whose bytes are AA 40 40, then goes to (2,
// 1), and only then to row 0. In 5-6-5, pixel (2, 2) is red 0x80, green 0x80, blue 0xAA: 0x8000 +
// 0x0400 + 0x15 = 0x8415, stored low byte first.
INSTANTIATE_TEST_SUITE_P(
    Rectangles, SubRectangle,
    testing::Values(
        // columns 1-2 of rows 1 then 0
        SubRectangleCase{{1, 0, 3, 2},
                         16,
                         {0xAA, 0x40, 0x40, 0xAA, 0x80, 0x40, 0xAA, 0x40, 0x00, 0xAA, 0x80, 0x00}},
        // the bottom right corner, reaching both far edges
        SubRectangleCase{{2, 1, 4, 3},
                         16,
                         {0xAA, 0x80, 0x80, 0xAA, 0xC0, 0x80, 0xAA, 0x80, 0x40, 0xAA, 0xC0, 0x40}},
        // one column, all rows
        SubRectangleCase{{3, 0, 4, 3}, 16, {0xAA, 0xC0, 0x80, 0xAA, 0xC0, 0x40, 0xAA, 0xC0, 0x00}},
        // the same corner in 5-6-5: 8415, 8615 on row 2, then 4415, 4615 on row 1
        SubRectangleCase{{2, 1, 4, 3}, 8, {0x15, 0x84, 0x15, 0x86, 0x15, 0x44, 0x15, 0x46}}));

TEST(FixedPalette, EveryPaletteColourLooksUpItsOwnIndex) {
  const protocol::Palette& palette = FixedPalette();
  for (std::uint32_t i = 0; i < protocol::kPaletteEntries; ++i) {
    const protocol::Rgb& c = palette[i];
    // This also demands that no two entries share a colour: the lookup returns one index per
    // colour, so the other duplicate would fail here.
    EXPECT_EQ(NearestPaletteIndex(PackRgb(c.r, c.g, c.b)), i)
        << "entry " << i << " = " << int{c.r} << "," << int{c.g} << "," << int{c.b};
  }
}

// Slides are mostly greys: a grey must stay a grey and stay close to its level.
TEST(FixedPalette, EveryGreyLevelGetsAGreyWithinFiveLevels) {
  const protocol::Palette& palette = FixedPalette();
  for (std::uint32_t v = 0; v < 256; ++v) {
    const protocol::Rgb c = palette[NearestPaletteIndex(PackRgb(v, v, v))];
    EXPECT_TRUE(c.r == c.g && c.g == c.b) << "grey " << v;
    // Both sides are signed ints, so a grey picked below v gives a small negative difference and
    // not a huge unsigned one.
    EXPECT_LE(std::abs(int{c.r} - static_cast<int>(v)), 5) << "grey " << v;
  }
}

// The table looks up the middle of a colour's cell instead of the colour, which may cost a little:
// never more than twice the distance from a colour to its cell's middle (6) beyond the true
// nearest entry.
TEST(FixedPalette, LookupIsNearlyAsCloseAsTheNearestEntry) {
  const protocol::Palette& palette = FixedPalette();
  std::vector<std::uint32_t> colours;
  // Steps of 15 hit both 0 and 255, giving 18 levels per channel and 5832 colours. The random
  // colours below add values that lie off this grid.
  for (std::uint32_t r = 0; r < 256; r += 15) {
    for (std::uint32_t g = 0; g < 256; g += 15) {
      for (std::uint32_t b = 0; b < 256; b += 15) colours.push_back(PackRgb(r, g, b));
    }
  }
  std::mt19937 random(7);
  for (int i = 0; i < 5000; ++i) colours.push_back(random() & 0xFFFFFFu);

  for (const std::uint32_t rgb : colours) {
    const protocol::Rgb c = Unpack(rgb);
    // Larger than any possible distance: black to white is sqrt(9 * 255 * 255) = 765, so the first
    // entry always replaces it.
    double best = 1e9;
    for (const protocol::Rgb& entry : palette) best = std::min(best, WeightedDistance(c, entry));
    const double picked = WeightedDistance(c, palette[NearestPaletteIndex(rgb)]);
    // The bound follows from the triangle inequality. Going from the colour to its cell's middle
    // costs at most 6, the picked entry is no farther from that middle than the best one, and
    // going back to the colour costs at most 6 again.
    EXPECT_LE(picked, best + 12.0) << std::hex << "colour " << rgb;
  }
  EXPECT_EQ(palette[NearestPaletteIndex(0xFA0406)], (protocol::Rgb{255, 0, 0}));
  // The colour is (31, 78, 121). Green 78 lies 24 from 102 and 27 from 51, and the green weight of
  // 4 makes that decide: the distance is about 65.0 to (51, 102, 102) and about 69.6 to (51, 51,
  // 102).
  EXPECT_EQ(palette[NearestPaletteIndex(0x1F4E79)], (protocol::Rgb{51, 102, 102}));
}

struct PictureSizeCase {
  std::uint8_t colourCode;
  std::uint16_t widthPx;
  std::uint16_t heightPx;
  bool full;
  std::uint32_t expectedBytes;
};

class PictureSize : public testing::TestWithParam<PictureSizeCase> {};

TEST_P(PictureSize, MatchesTheScreenAndCarriesTheBlockOnlyOnFullPalettePictures) {
  const PictureSizeCase& c = GetParam();
  const ScreenImage screen = FilledScreen(c.widthPx, c.heightPx, 0xFFFFFF);
  // The 16 spare bytes separate the two possible answers: bytesWritten must be the size of the
  // picture, not the size of the buffer.
  Bytes out(c.expectedBytes + 16);
  const ConvertResult result =
      WriteStreamPicture(screen, WholeScreen(screen), c.colourCode, c.full, out);
  EXPECT_EQ(result.error, ConvertError::None);
  EXPECT_EQ(result.bytesWritten, c.expectedBytes);
}

// Sizes are width * height * bytes per pixel, with 1, 2 and 3 bytes for codes 4, 8 and 16. The
// extra 1078 bytes of the block appear only for code 4 with full set; codes 8 and 16 ignore the
// flag in their size.
INSTANTIATE_TEST_SUITE_P(ScreenSizes, PictureSize,
                         testing::Values(PictureSizeCase{4, 800, 600, true, 1078 + 480000},
                                         PictureSizeCase{4, 800, 600, false, 480000},
                                         PictureSizeCase{4, 1024, 768, true, 1078 + 786432},
                                         PictureSizeCase{8, 800, 600, true, 960000},
                                         PictureSizeCase{8, 1024, 768, false, 1572864},
                                         PictureSizeCase{16, 800, 600, true, 1440000},
                                         PictureSizeCase{16, 1024, 768, true, 2359296}));

class BitmapBlock : public testing::TestWithParam<std::pair<std::uint16_t, std::uint16_t>> {};

// The bottom-left pixel is red on a white screen: the block must be followed by the bottom row.
TEST_P(BitmapBlock, DescribesTheScreenAndPrecedesTheBottomRow) {
  const auto [widthPx, heightPx] = GetParam();
  ScreenImage screen = FilledScreen(widthPx, heightPx, 0xFFFFFF);
  // First pixel of the last row, index 599 * 800 = 479200 on the smaller screen. If rows were
  // written top first, the byte after the block would be white and the check below would fail.
  screen.pixels[std::size_t{heightPx - 1u} * widthPx] = 0xFF0000;
  const Bytes out = Convert(screen, WholeScreen(screen), 4, true);

  // The fixed-size first<>() requires the buffer to hold at least the whole block, which Convert
  // provides for a full palette picture.
  const protocol::BitmapBlockInfo block =
      protocol::ReadBitmapBlock(std::span(out).first<protocol::kBitmapBlockBytes>());
  EXPECT_EQ(block.width, widthPx);
  EXPECT_EQ(block.height, heightPx);
  EXPECT_EQ(block.fileSize, 1078u + std::uint32_t{widthPx} * heightPx);
  EXPECT_EQ(block.palette, FixedPalette());
  // The pixel indexes begin directly after the 1078 bytes of the block. Red is cube index 36 * 5 =
  // 180 and white is 215.
  EXPECT_EQ(out[1078], 180);  // red
  EXPECT_EQ(out[1079], 215);  // white
}

INSTANTIATE_TEST_SUITE_P(ScreenSizes, BitmapBlock,
                         testing::Values(std::pair<std::uint16_t, std::uint16_t>{800, 600},
                                         std::pair<std::uint16_t, std::uint16_t>{1024, 768}));

struct RefusalCase {
  const char* name;
  protocol::FrameRect rect;
  std::uint8_t colourCode;
  bool full;
  // Signed, because most uses take bytes away.
  std::int64_t bufferSlackBytes;  // added to the picture's size
  ConvertError expected;
};

class Refusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, ReportsWhyAndLeavesTheBufferAlone) {
  const RefusalCase& c = GetParam();
  const ScreenImage screen = FilledScreen(8, 6, 0x123456);
  // For an unsupported colour code there is no picture size to ask for, so an arbitrary buffer of
  // 64 bytes is used. The refusal must then come from the code and not from the buffer.
  const std::int64_t needed = protocol::BytesPerPixel(c.colourCode) == 0
                                  ? 64
                                  : protocol::RawPictureBytes(c.colourCode, c.rect, c.full);
  // The 0xEE fill makes a partial write visible: a refusal that had already stored some pixels or
  // part of the block would break the last comparison.
  Bytes out(static_cast<std::size_t>(needed + c.bufferSlackBytes), 0xEE);
  const ConvertResult result = WriteStreamPicture(screen, c.rect, c.colourCode, c.full, out);
  EXPECT_EQ(result.error, c.expected);
  EXPECT_EQ(result.bytesWritten, 0u);
  EXPECT_EQ(out, Bytes(out.size(), 0xEE));
}

// The block case leaves 1126 - 1078 = 48 bytes, enough for the 8 * 6 indexes but not for the block
// before them. The edge cases exceed the screen by a single pixel, and the inverted one has both
// columns on the screen but left beyond right.
INSTANTIATE_TEST_SUITE_P(
    Errors, Refusal,
    testing::Values(
        RefusalCase{"OneByteShort16", {0, 0, 8, 6}, 16, false, -1, ConvertError::BufferTooSmall},
        RefusalCase{"OneByteShortFull4", {0, 0, 8, 6}, 4, true, -1, ConvertError::BufferTooSmall},
        RefusalCase{
            "BlockMissingFromBuffer4", {0, 0, 8, 6}, 4, true, -1078, ConvertError::BufferTooSmall},
        RefusalCase{
            "PastRightEdge", {4, 0, 9, 6}, 16, false, 0, ConvertError::RectangleOutsideScreen},
        RefusalCase{
            "PastBottomEdge", {0, 2, 8, 7}, 8, false, 0, ConvertError::RectangleOutsideScreen},
        RefusalCase{"Inverted", {5, 0, 3, 6}, 16, false, 0, ConvertError::RectangleOutsideScreen},
        RefusalCase{
            "ColourCodeZero", {0, 0, 8, 6}, 0, false, 0, ConvertError::UnsupportedColourCode},
        RefusalCase{
            "ColourCode24", {0, 0, 8, 6}, 24, false, 0, ConvertError::UnsupportedColourCode}),
    [](const testing::TestParamInfo<RefusalCase>& param) { return std::string(param.param.name); });

TEST(WriteStreamPicture, FillsABufferOfExactlyThePicturesSize) {
  const ScreenImage screen = FilledScreen(8, 6, 0x123456);
  for (const std::uint8_t colourCode : std::initializer_list<std::uint8_t>{4, 8, 16}) {
    // The counterpart of the one-byte-short refusals: 1126, 96 and 144 bytes for codes 4, 8 and 16
    // must be accepted without any slack.
    Bytes out(protocol::RawPictureBytes(colourCode, WholeScreen(screen), true));
    const ConvertResult result =
        WriteStreamPicture(screen, WholeScreen(screen), colourCode, true, out);
    EXPECT_EQ(result.error, ConvertError::None) << "colour code " << int{colourCode};
    EXPECT_EQ(result.bytesWritten, out.size()) << "colour code " << int{colourCode};
  }
}

// An X server hands over rows padded past the width and with junk in the byte above red: a view
// over such memory must convert exactly as the same pixels held in a ScreenImage.
TEST(WriteStreamPicture, ViewWithPaddedRowsAndJunkTopByteMatchesTheScreenImage) {
  constexpr std::uint32_t kWidth = 7;
  constexpr std::uint32_t kHeight = 5;
  constexpr std::size_t kStride = 11;
  std::mt19937 random(3);
  ScreenImage screen = FilledScreen(kWidth, kHeight, 0);
  // The four padding pixels at the end of each row keep this value, so a converter that stepped by
  // width instead of stride would pick them up and produce different bytes.
  std::vector<std::uint32_t> padded(kStride * kHeight, 0xDEADBEEF);
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      const std::uint32_t rgb = random() & 0xFFFFFFu;
      screen.pixels[y * kWidth + x] = rgb;
      // Same colour as in the ScreenImage, with random bits only above red.
      padded[y * kStride + x] = rgb | (random() & 0xFF000000u);
    }
  }
  const PixelView view{padded.data(), kStride, kWidth, kHeight};
  for (const std::uint8_t colourCode : std::initializer_list<std::uint8_t>{4, 8, 16}) {
    // The second rectangle starts away from the origin and ends before the far edges, so the row
    // start must combine the stride with the left column.
    for (const protocol::FrameRect rect : {WholeScreen(screen), protocol::FrameRect{2, 1, 6, 4}}) {
      const Bytes expected = Convert(screen, rect, colourCode, true);
      Bytes got(expected.size());
      const ConvertResult result = WriteStreamPicture(view, rect, colourCode, true, got);
      EXPECT_EQ(result.error, ConvertError::None);
      EXPECT_EQ(got, expected) << "colour code " << int{colourCode};
    }
  }
}

// Rows are converted many pixels at a time with a per-pixel tail, so every row length around the
// vector widths must come out exactly as each pixel on its own would: blue, green, red for colour
// code 16, and the top bits of each channel packed little-endian as 5-6-5 for colour code 8.
TEST(WriteStreamPicture, EveryRowLengthMatchesThePerPixelLayout) {
  std::mt19937 random(11);
  // Visits widths 1 to 70 one by one, then 143, 289 and 581; the next step, 1165, ends the loop.
  for (std::uint32_t width = 1; width <= 1024; width = width < 70 ? width + 1 : width * 2 + 3) {
    constexpr std::uint32_t kHeight = 3;
    const std::size_t stride = width + 5;
    std::vector<std::uint32_t> memory(stride * kHeight);
    for (std::uint32_t& pixel : memory) pixel = static_cast<std::uint32_t>(random());
    const PixelView view{memory.data(), stride, width, kHeight};
    const protocol::FrameRect rect{0, 0, static_cast<std::uint16_t>(width), kHeight};
    // The last 16 bytes are a guard. The converter gets a span that ends before them, so a vector
    // store running past the final pixel changes the 0xA5 fill.
    Bytes rgb24(width * kHeight * 3 + 16, 0xA5);
    Bytes rgb16(width * kHeight * 2 + 16, 0xA5);
    ASSERT_EQ(WriteStreamPicture(view, rect, 16, true, std::span(rgb24).first(width * kHeight * 3))
                  .bytesWritten,
              width * kHeight * 3);
    ASSERT_EQ(WriteStreamPicture(view, rect, 8, true, std::span(rgb16).first(width * kHeight * 2))
                  .bytesWritten,
              width * kHeight * 2);
    for (std::uint32_t row = 0; row < kHeight; ++row) {
      // Output row 0 comes from the last row in memory: with three rows, output rows 0, 1, 2 read
      // memory rows 2, 1, 0.
      const std::uint32_t* source = memory.data() + (kHeight - 1 - row) * stride;
      for (std::uint32_t x = 0; x < width; ++x) {
        const std::uint32_t r = (source[x] >> 16) & 0xFF;
        const std::uint32_t g = (source[x] >> 8) & 0xFF;
        const std::uint32_t b = source[x] & 0xFF;
        const std::size_t at24 = (row * width + x) * 3;
        // ASSERT stops the test at the first wrong byte, which keeps one broken width from
        // printing thousands of failures.
        ASSERT_EQ(rgb24[at24], b) << "width " << width << " x " << x;
        ASSERT_EQ(rgb24[at24 + 1], g) << "width " << width << " x " << x;
        ASSERT_EQ(rgb24[at24 + 2], r) << "width " << width << " x " << x;
        // Keeps the top 5, 6 and 5 bits by cutting off the rest, without rounding: a red of 7
        // packs to 0 and a red of 8 to 1.
        const std::uint32_t packed = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
        const std::size_t at16 = (row * width + x) * 2;
        ASSERT_EQ(rgb16[at16] | (rgb16[at16 + 1] << 8), packed) << "width " << width << " x " << x;
      }
    }
    EXPECT_EQ(Bytes(rgb24.end() - 16, rgb24.end()), Bytes(16, 0xA5)) << "width " << width;
    EXPECT_EQ(Bytes(rgb16.end() - 16, rgb16.end()), Bytes(16, 0xA5)) << "width " << width;
  }
}

}  // namespace
}  // namespace showcast::projector
