#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "outside/projector/bitmap_font.h"
#include "outside/projector/raster.h"

namespace showcast::projector {
namespace {

// A hand-drawn font goes wrong by a glyph left blank or pasted twice: both make text unreadable.
TEST(BitmapFont, EveryPrintableCharacterHasItsOwnVisibleGlyph) {
  std::set<GlyphRows> seen;
  // The space is left out because it is meant to be blank, and it is checked on its own below.
  for (char c = '!'; c <= '~'; ++c) {
    const GlyphRows& rows = Glyph(c);
    bool anySet = false;
    for (const std::uint8_t row : rows) {
      // A row keeps its pixels in the low kGlyphWidthPx bits, so anything left after the shift
      // lies outside the glyph.
      EXPECT_EQ(row >> kGlyphWidthPx, 0) << "'" << c << "' is wider than a glyph";
      anySet |= row != 0;
    }
    EXPECT_TRUE(anySet) << "'" << c << "' is blank";
    // insert reports false in second when an equal glyph is already in the set.
    EXPECT_TRUE(seen.insert(rows).second) << "'" << c << "' repeats an earlier glyph";
  }
  EXPECT_EQ(Glyph(' '), GlyphRows{});
}

TEST(BitmapFont, CharactersOutsidePrintableAsciiShowAsQuestionMarks) {
  // 0xE9 is negative where char is signed, so this also covers a code below zero.
  for (const char c : {'\0', '\n', '\x1F', '\x7F', static_cast<char>(0xE9)}) {
    EXPECT_EQ(Glyph(c), Glyph('?')) << "code " << int{c};
  }
}

// Descending letters hang below the baseline and the others stay above it, or g looks like 9.
TEST(BitmapFont, OnlyDescendingLettersReachBelowTheBaseline) {
  const auto reachesBelow = [](char c) {
    const GlyphRows& rows = Glyph(c);
    // The rows from kGlyphCapHeightPx on are the ones below the baseline.
    for (int row = kGlyphCapHeightPx; row < kGlyphHeightPx; ++row) {
      if (rows[static_cast<std::size_t>(row)] != 0) return true;
    }
    return false;
  };
  for (const char c : std::string("gjpqy")) EXPECT_TRUE(reachesBelow(c)) << c;
  for (const char c : std::string("AHTZabhkx0189")) EXPECT_FALSE(reachesBelow(c)) << c;
}

// Black everywhere, so any pixel that is not zero must have been drawn.
ScreenImage Blank(std::uint32_t widthPx, std::uint32_t heightPx) {
  ScreenImage screen;
  screen.Resize(widthPx, heightPx);
  std::fill(screen.pixels.begin(), screen.pixels.end(), 0x000000u);
  return screen;
}

struct ClipCase {
  const char* name;
  std::int32_t xPx;  // where the drawing starts on the small screen
  std::int32_t yPx;
};

class Clipping : public testing::TestWithParam<ClipCase> {};

// Drawing on a 24x16 screen must give exactly the 24x16 window of the same drawing on a screen
// large enough to hold all of it.
void ExpectClippedLikeCropped(
    const ClipCase& c, const std::function<void(ScreenImage&, std::int32_t, std::int32_t)>& draw) {
  // The margin exceeds every offset used below, so nothing is cut on the large screen. OffTopLeft,
  // for example, starts at 53, 59 there instead of -11, -5.
  constexpr std::int32_t kMargin = 64;
  ScreenImage small = Blank(24, 16);
  ScreenImage large = Blank(24 + 2 * kMargin, 16 + 2 * kMargin);
  draw(small, c.xPx, c.yPx);
  draw(large, c.xPx + kMargin, c.yPx + kMargin);
  std::uint32_t drawnOnSmall = 0;
  for (std::uint32_t y = 0; y < small.heightPx; ++y) {
    for (std::uint32_t x = 0; x < small.widthPx; ++x) {
      ASSERT_EQ(small.At(x, y), large.At(x + kMargin, y + kMargin)) << "at " << x << "," << y;
      drawnOnSmall += small.At(x, y) != 0;
    }
  }
  // Two black windows would also be equal, so a case that draws nothing visible must not pass.
  EXPECT_GT(drawnOnSmall, 0u) << "the case should put something on the screen";
}

TEST_P(Clipping, TextIsCutAtTheScreenEdges) {
  ExpectClippedLikeCropped(GetParam(), [](ScreenImage& s, std::int32_t x, std::int32_t y) {
    DrawText(s, x, y, "Wg!", 2, 0xFFFFFF);
  });
}

TEST_P(Clipping, RectanglesAndOutlinesAreCutAtTheScreenEdges) {
  ExpectClippedLikeCropped(GetParam(), [](ScreenImage& s, std::int32_t x, std::int32_t y) {
    // The outline overlaps the filled area in another colour, so the comparison also covers
    // drawing over earlier pixels.
    FillRect(s, {x, y, x + 20, y + 10}, 0x112233);
    OutlineRect(s, {x + 2, y + 2, x + 30, y + 14}, 2, 0x445566);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Positions, Clipping,
    testing::Values(ClipCase{"Inside", 1, 1}, ClipCase{"OffLeft", -7, 2}, ClipCase{"OffTop", 0, -9},
                    ClipCase{"OffRight", 15, 3}, ClipCase{"OffBottom", 2, 9},
                    ClipCase{"OffTopLeft", -11, -5}, ClipCase{"OffBottomRight", 19, 12}),
    [](const testing::TestParamInfo<ClipCase>& param) { return std::string(param.param.name); });

TEST(Raster, DrawingWhollyOffTheScreenChangesNothing) {
  ScreenImage screen = Blank(10, 8);
  // Right and bottom are exclusive, so a rectangle ending at 0 does not reach column 0. The next
  // one starts at 10, just past the last column, and the third is inverted, with its right edge
  // left of its left edge.
  FillRect(screen, {-20, -20, 0, 30}, 0xFFFFFF);
  FillRect(screen, {10, 0, 40, 8}, 0xFFFFFF);
  FillRect(screen, {5, 5, 3, 7}, 0xFFFFFF);
  DrawText(screen, -100, 0, "Hello", 2, 0xFFFFFF);
  // The screen has rows 0 to 7, so text starting at row 8 is just below it.
  DrawText(screen, 0, 8, "Hello", 1, 0xFFFFFF);
  EXPECT_EQ(screen, Blank(10, 8));
}

}  // namespace
}  // namespace showcast::projector
