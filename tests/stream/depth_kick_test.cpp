/*
 * Checks that an 8-bit display is switched to 16 bits on the first capture step and back to 8 on
 * the second, and that a display of another depth is left alone.
 */
#include "showcast/stream/depth_kick.h"

#include <gtest/gtest.h>

#include <vector>

namespace showcast::stream {
namespace {

class RecordingDepth : public DisplayDepth {
 public:
  explicit RecordingDepth(bool works) : works_(works) {}
  bool ApplyDepthBits(int bitsPerPixel) override {
    // Logged before the result is returned, so failed switches count too.
    applied.push_back(bitsPerPixel);
    return works_;
  }
  std::vector<int> applied;

 private:
  bool works_;
};

TEST(DepthKick, AnEightBitDisplayGoesTo16BitsAndBackOnceAcrossAllCaptures) {
  for (const bool switchWorks : {true, false}) {
    RecordingDepth display(switchWorks);
    DepthKick kick(display, true);
    kick.Step();
    EXPECT_EQ(kick.State(), 1);
    EXPECT_EQ(display.applied, std::vector<int>{16});
    // Only the first of these five steps switches; the state then stays at 2.
    for (int capture = 0; capture < 5; ++capture) kick.Step();
    EXPECT_EQ(display.applied, (std::vector<int>{16, 8})) << "switch works: " << switchWorks;
    EXPECT_EQ(kick.State(), 2);
  }
}

TEST(DepthKick, OtherDisplaysAreNeverSwitched) {
  RecordingDepth display(true);
  DepthKick kick(display, false);
  for (int capture = 0; capture < 3; ++capture) kick.Step();
  EXPECT_TRUE(display.applied.empty());
  EXPECT_EQ(kick.State(), 0);
}

}  // namespace
}  // namespace showcast::stream
