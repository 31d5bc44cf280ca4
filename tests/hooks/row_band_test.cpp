/*
 * Covers how a band of rows travels in a draw notice, and how the hook backend is chosen. A band
 * is half-open, is first clamped to the screen, and is then packed into the high words of two
 * message parameters, from which ReadRows recovers it.
 */
#include "outside/hooks/row_band.h"

#include <gtest/gtest.h>

#include "outside/hooks/backend_choice.h"

namespace showcast::hooks {
namespace {

// Row 100 becomes 0x640000 and row 151 becomes 0x970000; the low words stay zero.
TEST(RowBand, NoticeCarriesRowsInTheHighWordsOnly) {
  const RowBand band{100, 151};
  EXPECT_EQ(PackTopRow(band), std::uintptr_t{100} << 16);
  EXPECT_EQ(PackBottomRow(band), std::intptr_t{151} << 16);
  EXPECT_EQ(PackTopRow(band) & 0xFFFF, 0u);
  EXPECT_EQ(PackBottomRow(band) & 0xFFFF, 0);
}

TEST(RowBand, ReceiverReadingHighWordsAsSignedGetsTheRowsBack) {
  // 0x7FFF is the largest row that survives: from 0x8000 on, a signed high word would read back as
  // negative.
  const RowBand cases[] = {{0, 1}, {0, 768}, {1079, 1080}, {0x7FFE, 0x7FFF}};
  for (const RowBand band : cases) {
    const SignedRows read = ReadRows(PackTopRow(band), PackBottomRow(band));
    EXPECT_EQ(read.topRow, band.topRow);
    EXPECT_EQ(read.bottomRow, band.bottomRow);
  }
}

TEST(RowBand, ClampingKeepsBandsOnTheScreenAndInTheSignedRange) {
  struct Case {
    std::int64_t top, bottom, heightPx;
    RowBand expected;
  };
  // Empty results keep top equal to bottom, so no band is ever reversed. In the last case 70000 is
  // beyond the height of 65535, and that in turn is beyond the signed limit of 0x7FFF.
  const Case cases[] = {
      {100, 150, 768, {100, 150}},     // inside
      {-20, 30, 768, {0, 30}},         // above the top edge
      {700, 900, 768, {700, 768}},     // past the bottom edge
      {800, 900, 768, {768, 768}},     // wholly below: empty
      {10, 5, 768, {10, 10}},          // reversed: empty
      {0, 70000, 65535, {0, 0x7FFF}},  // taller than a signed word can say
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClampedBand(c.top, c.bottom, c.heightPx), c.expected)
        << c.top << ".." << c.bottom << " on " << c.heightPx;
  }
}

TEST(BackendChoice, FollowsTheScreenSettingThenTheDisplay) {
  struct Case {
    const char* screen;
    const char* display;
    HookBackend expected;
  };
  // A screen setting that is present decides alone: "wayland" gives no backend even with a
  // display. An empty one counts as unset and leaves the choice to the display. The colon is part
  // of the match, so plain "virtual" is not recognised.
  const Case cases[] = {
      {"x11", ":0", HookBackend::kX11},
      {"x11", nullptr, HookBackend::kX11},
      {"virtual:demo", ":0", HookBackend::kVirtual},
      {"virtual:", nullptr, HookBackend::kVirtual},
      {"slides:/talk@1024x768", ":0", HookBackend::kVirtual},
      {nullptr, ":1", HookBackend::kX11},
      {"", ":1", HookBackend::kX11},
      {nullptr, nullptr, HookBackend::kNone},
      {nullptr, "", HookBackend::kNone},
      {"wayland", ":0", HookBackend::kNone},
      {"virtual", ":0", HookBackend::kNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseBackend(c.screen, c.display), c.expected)
        << (c.screen ? c.screen : "(unset)") << " / " << (c.display ? c.display : "(unset)");
  }
}

}  // namespace
}  // namespace showcast::hooks
