/*
 * Checks the arithmetic that turns change notices into the band of rows to capture. NoticeRows
 * unpacks two message parameters into a full-width rectangle or refuses them, Unite merges
 * rectangles into a pending one, and CaptureBand shapes the collected rows for the capture. The
 * cases concentrate on the screen's edges, where clamping and growing change direction.
 */
#include "showcast/stream/capture_rects.h"

#include <gtest/gtest.h>

namespace showcast::stream {

// Has to stay outside the unnamed namespace: the test library finds it by argument-dependent
// lookup in the namespace of CaptureRect.
void PrintTo(const CaptureRect& r, std::ostream* os) {
  *os << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

namespace {

constexpr CaptureRect kScreen{0, 0, 800, 600};

// Keeps 16 bits of the row, so -2 becomes 0xFFFE in the high word and must be read back as signed.
std::uintptr_t High(std::int32_t row) {
  return static_cast<std::uintptr_t>(row & 0xFFFF) << 16;
}

TEST(Unite, EmptyFieldsTakeTheOtherRectangles) {
  CaptureRect pending = CaptureRect::Empty();
  Unite(pending, {0, 10, 800, 20});
  EXPECT_EQ(pending, (CaptureRect{0, 10, 800, 20}));
  Unite(pending, {0, 100, 800, 200});
  EXPECT_EQ(pending, (CaptureRect{0, 10, 800, 200})) << "two notices collect rows 10 to 200";
  // Each edge moves outwards only: top drops to 0, while the narrower left, right and bottom
  // change nothing.
  Unite(pending, {5, 0, 700, 15});
  EXPECT_EQ(pending, (CaptureRect{0, 0, 800, 200}));
}

TEST(NoticeRows, ReadsSignedHighWordsAndClampsToTheScreen) {
  struct Case {
    const char* name;
    std::int32_t top;
    std::int32_t bottom;
    std::optional<CaptureRect> rows;
  };
  const Case cases[] = {
      {"inside", 100, 104, CaptureRect{0, 100, 800, 104}},
      {"top below the screen", 700, 710, CaptureRect{0, 599, 800, 600}},
      {"bottom below the screen", 590, 650, CaptureRect{0, 590, 800, 600}},
      {"negative top", -2, 10, std::nullopt},
      {"negative bottom", 0, -1, std::nullopt},
  };
  for (const Case& c : cases) {
    // The low word of the first parameter is filled with other bits to show that it is ignored.
    const auto rows =
        NoticeRows(High(c.top) | 0x1234, static_cast<std::intptr_t>(High(c.bottom)), kScreen);
    EXPECT_EQ(rows, c.rows) << c.name;
  }
}

TEST(CaptureBand, WidensEmptyBandsAndGrowsOddHeights) {
  struct Case {
    const char* name;
    CaptureRect collected;
    CaptureRect band;
  };
  // The height's remainder by 4 is added once, above if there is room: 10 to 15 is 5 rows,
  // remainder 1, so the top becomes 9. An empty band at 50 is first widened to 49 to 51, then its
  // remainder of 2 moves the top to 47.
  const Case cases[] = {
      {"height of four stays", {0, 100, 800, 104}, {0, 100, 800, 104}},
      {"height 5 with room above", {0, 10, 800, 15}, {0, 9, 800, 15}},
      {"height 5 at the top", {0, 0, 800, 5}, {0, 0, 800, 6}},
      {"height 6", {0, 10, 800, 16}, {0, 8, 800, 16}},
      // A widened band of two rows (or one at an edge) grows by that remainder again.
      {"no rows inside", {0, 50, 800, 50}, {0, 47, 800, 51}},
      {"no rows at the top", {0, 0, 800, 0}, {0, 0, 800, 2}},
      {"no rows at the bottom", {0, 600, 800, 600}, {0, 598, 800, 600}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CaptureBand(c.collected, kScreen), c.band) << c.name;
  }
}

}  // namespace
}  // namespace showcast::stream
