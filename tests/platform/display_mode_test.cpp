/*
 * Checks the two pure mappings behind mode switching: ReadCodes turns a display record into a pair
 * of codes, and ModeForCode turns a base record and a mode code into the record to apply, or
 * nothing for an unknown code.
 */
#include "platform/display_mode.h"

#include <gtest/gtest.h>

namespace showcast::platform {
namespace {

constexpr DisplayModeRecord kStart{1280, 1024, 32, 75};

TEST(ReadCodes, MapsWidthToResolutionCode) {
  struct Case {
    int widthPx;
    int heightPx;
    int resolutionCode;
  };
  // Width alone decides: 1024x600 still gives 1, and widths other than 800 and 1024, even 640,
  // give 4.
  for (const Case& c : {Case{800, 600, 0}, Case{1024, 768, 1}, Case{1280, 1024, 4},
                        Case{1024, 600, 1}, Case{640, 480, 4}, Case{1920, 1080, 4}}) {
    EXPECT_EQ(ReadCodes({c.widthPx, c.heightPx, 24, 60}).resolutionCode, c.resolutionCode)
        << c.widthPx << "x" << c.heightPx;
  }
}

TEST(ReadCodes, MapsBitsPerPixelToColourCode) {
  struct Case {
    int bitsPerPixel;
    int colourCode;
  };
  // Depths without a code of their own, here 15 and 0, share 17 with 32 bits.
  for (const Case& c : {Case{1, 1}, Case{4, 2}, Case{8, 4}, Case{15, 17}, Case{16, 8}, Case{24, 16},
                        Case{32, 17}, Case{0, 17}}) {
    EXPECT_EQ(ReadCodes({1024, 768, c.bitsPerPixel, 60}).colourCode, c.colourCode)
        << c.bitsPerPixel << " bits";
  }
}

TEST(ModeForCode, ChangesSizeAndOnlySometimesDepth) {
  struct Case {
    int modeCode;
    DisplayModeRecord expected;
  };
  // Codes 0 to 2 keep the base's 32 bits; 10 and 20 set 16, 11 and 21 set 24. The 75 Hz carries
  // over throughout.
  for (const Case& c :
       {Case{0, {800, 600, 32, 75}}, Case{1, {1024, 768, 32, 75}}, Case{2, {1280, 1024, 32, 75}},
        Case{10, {800, 600, 16, 75}}, Case{11, {800, 600, 24, 75}}, Case{20, {1024, 768, 16, 75}},
        Case{21, {1024, 768, 24, 75}}}) {
    std::optional<DisplayModeRecord> changed = ModeForCode(kStart, c.modeCode);
    ASSERT_TRUE(changed) << "mode code " << c.modeCode;
    EXPECT_EQ(*changed, c.expected) << "mode code " << c.modeCode;
  }
}

TEST(ModeForCode, RejectsUnknownCodes) {
  for (int modeCode : {-1, 3, 4, 9, 12, 15, 19, 22, 30, 100}) {
    EXPECT_FALSE(ModeForCode(kStart, modeCode)) << "mode code " << modeCode;
  }
}

}  // namespace
}  // namespace showcast::platform
