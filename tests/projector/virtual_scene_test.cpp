/*
 * Tests a synthetic slide presentation by rendering frames and comparing whole images. Scenes are
 * drawn directly through RenderScene or in sequence through RenderScript, and Compare reduces two
 * frames to a bounding box of changed pixels and their count. Several tests hold that box against
 * geometry the code under test reports through LayoutSlide, BoxAt or AreaFor, so positions are not
 * hard-coded per screen size. The frame index is an argument of each render call, which lets the
 * tests go backwards, skip ahead and run past the last frame.
 */
#include "outside/projector/virtual_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace showcast::projector {
namespace {

using ScreenSize = std::pair<std::uint32_t, std::uint32_t>;

// The image gets its size before the call, because Render receives no other size to lay the slide
// out for.
ScreenImage RenderScene(const Scene& scene, std::uint32_t frameIndex, ScreenSize size) {
  ScreenImage screen;
  screen.Resize(size.first, size.second);
  scene.Render(frameIndex, screen);
  return screen;
}

// The image is left unsized here: a script carries its own size and sets it while rendering,
// unlike a single scene.
ScreenImage RenderScript(const PresentationScript& script, std::uint32_t frameIndex) {
  ScreenImage screen;
  script.Render(frameIndex, screen);
  return screen;
}

// Where two equally sized screens differ: the bounding box of the differing pixels and how many.
struct Difference {
  // Starts inside out so that the first differing pixel sets all four edges. Without any
  // difference it stays that way, so check the pixel count before using its width or height.
  PixelRect bounds{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  std::uint32_t pixels = 0;
};

// The loop runs over the size of a, and a size mismatch is reported without stopping, so both
// images must have the same size. One differing pixel at (5, 2) gives the box {5, 2, 6, 3}, with
// right and bottom exclusive.
Difference Compare(const ScreenImage& a, const ScreenImage& b) {
  EXPECT_EQ(a.widthPx, b.widthPx);
  EXPECT_EQ(a.heightPx, b.heightPx);
  Difference d;
  for (std::uint32_t y = 0; y < a.heightPx; ++y) {
    for (std::uint32_t x = 0; x < a.widthPx; ++x) {
      if (a.At(x, y) == b.At(x, y)) continue;
      ++d.pixels;
      d.bounds.leftPx = std::min(d.bounds.leftPx, static_cast<std::int32_t>(x));
      d.bounds.topPx = std::min(d.bounds.topPx, static_cast<std::int32_t>(y));
      d.bounds.rightPx = std::max(d.bounds.rightPx, static_cast<std::int32_t>(x) + 1);
      d.bounds.bottomPx = std::max(d.bounds.bottomPx, static_cast<std::int32_t>(y) + 1);
    }
  }
  return d;
}

// FNV-1a over the pixels: enough to tell frames apart without keeping sixty of them.
std::uint64_t Hash(const ScreenImage& screen) {
  std::uint64_t h = 0xCBF29CE484222325u;
  for (const std::uint32_t p : screen.pixels) {
    // Mixes in a whole 32-bit pixel per step, and the product wraps modulo 2^64 by design. The
    // screen size is not part of the hash, so callers check it separately.
    h = (h ^ p) * 0x100000001B3u;
  }
  return h;
}

// Shared edges count as inside. The inside-out box of an empty Difference also passes, which is
// why callers check the number of changed pixels as well.
bool Contains(const PixelRect& outer, const PixelRect& inner) {
  return inner.leftPx >= outer.leftPx && inner.topPx >= outer.topPx &&
         inner.rightPx <= outer.rightPx && inner.bottomPx <= outer.bottomPx;
}

// Smallest box around both, widened by growPx on each of its four sides.
PixelRect Union(const PixelRect& a, const PixelRect& b, std::int32_t growPx) {
  return {std::min(a.leftPx, b.leftPx) - growPx, std::min(a.topPx, b.topPx) - growPx,
          std::max(a.rightPx, b.rightPx) + growPx, std::max(a.bottomPx, b.bottomPx) + growPx};
}

// Has two bullets, at indexes 0 and 1. The typing test depends on this: it expects the typed line
// at index 2.
Slide TestSlide(const std::string& title) {
  return {title, {"First point", "Second point"}, "footer", 0x204060};
}

class EveryScreenSize : public testing::TestWithParam<ScreenSize> {};

INSTANTIATE_TEST_SUITE_P(Sizes, EveryScreenSize,
                         testing::Values(ScreenSize{800, 600}, ScreenSize{1024, 768},
                                         ScreenSize{1280, 1024}),
                         [](const testing::TestParamInfo<ScreenSize>& param) {
                           return std::to_string(param.param.first) + "x" +
                                  std::to_string(param.param.second);
                         });

// A capture backend may ask for any frame at any time: a frame must not depend on the ones
// rendered before it, and the script repeats after its last frame.
TEST_P(EveryScreenSize, DemoFramesDependOnlyOnSeedAndIndex) {
  const auto [widthPx, heightPx] = GetParam();
  const PresentationScript forward = MakeDemoPresentation(widthPx, heightPx, 5);
  const PresentationScript backward = MakeDemoPresentation(widthPx, heightPx, 5);
  // The literal frame numbers further down rely on this count, so a different length stops the
  // test here.
  ASSERT_EQ(forward.FrameCount(), 60u);
  std::vector<std::uint64_t> hashes;
  for (std::uint32_t i = 0; i < forward.FrameCount(); ++i) {
    const ScreenImage screen = RenderScript(forward, i);
    ASSERT_EQ(screen.widthPx, widthPx);
    ASSERT_EQ(screen.heightPx, heightPx);
    hashes.push_back(Hash(screen));
  }
  // The decrement sits in the condition so that the unsigned index covers 59 down to 0 without
  // wrapping. A separate script with the same seed is used, so any state kept from the forward
  // pass could not help it.
  for (std::uint32_t i = forward.FrameCount(); i-- > 0;) {
    EXPECT_EQ(Hash(RenderScript(backward, i)), hashes[i]) << "frame " << i;
  }
  // Frame 67 wraps to 7, and the next line's 225 wraps to 45 after three full rounds.
  EXPECT_EQ(Hash(RenderScript(forward, 60 + 7)), hashes[7]);
  EXPECT_EQ(Hash(RenderScript(forward, 3 * 60 + 45)), hashes[45]);
}

TEST_P(EveryScreenSize, SeedMovesOnlyTheWindowAndTheVideo) {
  const auto [widthPx, heightPx] = GetParam();
  const PresentationScript one = MakeDemoPresentation(widthPx, heightPx, 1);
  const PresentationScript two = MakeDemoPresentation(widthPx, heightPx, 2);
  const std::vector<std::uint32_t> ends = one.SceneEndFrames();
  ASSERT_EQ(ends.size(), 4u);
  // An end frame is exclusive, so ends[0] is already the first frame of the second scene. These
  // three frames lie in the first two scenes, which must look the same for any seed.
  for (const std::uint32_t frame : {0u, ends[0], ends[1] - 1}) {
    EXPECT_EQ(RenderScript(one, frame), RenderScript(two, frame)) << "frame " << frame;
  }
  // First and last frames of the third and fourth scenes, where the seed must show.
  for (const std::uint32_t frame : {ends[1], ends[2] - 1, ends[2], ends[3] - 1}) {
    EXPECT_NE(RenderScript(one, frame), RenderScript(two, frame)) << "frame " << frame;
  }
}

// Each cut to the next scene changes the title; within the title slide nothing changes at all.
TEST_P(EveryScreenSize, SlidesChangeExactlyAtSceneEnds) {
  const auto [widthPx, heightPx] = GetParam();
  const PresentationScript script = MakeDemoPresentation(widthPx, heightPx, 9);
  const std::vector<std::uint32_t> ends = script.SceneEndFrames();
  for (std::uint32_t i = 1; i < ends[0]; ++i) {
    EXPECT_EQ(RenderScript(script, i), RenderScript(script, 0)) << "frame " << i;
  }
  const SlideLayout layout = LayoutSlide(widthPx, heightPx);
  for (std::size_t s = 0; s + 1 < ends.size(); ++s) {
    // Compares the last frame of one scene with the first of the next. If the two were identical,
    // topPx would still be INT32_MAX and the check below would fail, so a missing cut is caught
    // too.
    const Difference d = Compare(RenderScript(script, ends[s] - 1), RenderScript(script, ends[s]));
    EXPECT_LT(d.bounds.topPx, layout.titleBand.bottomPx) << "cut after scene " << s;
  }
}

TEST_P(EveryScreenSize, TypingChangesOneLineByOneCharacterPerFrame) {
  const ScreenSize size = GetParam();
  const std::string line = "Typed, with descenders: gjpqy";
  const TypingLineScene scene(TestSlide("Typing"), line);
  const SlideLayout layout = LayoutSlide(size.first, size.second);
  const std::int32_t lineTop = BulletTopPx(layout, 2);
  const std::int32_t s = layout.textScale;
  // The full width of the screen, but only the height of the typed line plus one text scale unit
  // above and below. A change in the bullets above or the footer falls outside.
  const PixelRect lineBand{0, lineTop - s, static_cast<std::int32_t>(size.first),
                           lineTop + TextHeightPx(s) + s};

  ScreenImage before = RenderScene(scene, 0, size);
  // Frame n adds character n - 1, and the line is complete once the frame number equals its
  // length. Three more frames check that nothing moves afterwards.
  for (std::uint32_t frame = 1; frame <= line.size() + 3; ++frame) {
    const ScreenImage after = RenderScene(scene, frame, size);
    const Difference d = Compare(before, after);
    if (frame > line.size()) {
      EXPECT_EQ(d.pixels, 0u) << "the line is complete at frame " << frame;
    } else if (line[frame - 1] != ' ') {
      ASSERT_GT(d.pixels, 0u) << "frame " << frame;
      EXPECT_TRUE(Contains(lineBand, d.bounds)) << "frame " << frame;
      // The new glyph and the caret that moved past it.
      EXPECT_LE(d.bounds.WidthPx(), 2 * TextWidthPx("x", s)) << "frame " << frame;
    }
    before = after;
  }
}

// A dragged window glides: it never jumps back to where it started, it turns round at the edges.
TEST_P(EveryScreenSize, WindowMovesEveryFrameAndBouncesInsideTheBody) {
  const ScreenSize size = GetParam();
  const MovingBoxScene scene(TestSlide("Moving"), 42);
  const PixelRect body = LayoutSlide(size.first, size.second).body;
  // At most 2 percent of the width per frame: 16, 20 and 25 pixels for the three sizes. A jump
  // back to the start would be far larger.
  const auto maxStepPx = static_cast<std::int32_t>(size.first / 50);
  bool movedLeft = false;
  bool movedRight = false;
  for (std::uint32_t frame = 0; frame < 400; ++frame) {
    const PixelRect box = scene.BoxAt(frame, size.first, size.second);
    const PixelRect next = scene.BoxAt(frame + 1, size.first, size.second);
    ASSERT_TRUE(Contains(body, box)) << "frame " << frame;
    ASSERT_GT(box.WidthPx(), 0);
    ASSERT_GT(box.HeightPx(), 0);
    // The box must differ in every step, so it may not rest for a frame when it turns round at an
    // edge.
    EXPECT_NE(box, next) << "frame " << frame;
    EXPECT_LE(std::abs(next.leftPx - box.leftPx), maxStepPx) << "frame " << frame;
    EXPECT_LE(std::abs(next.topPx - box.topPx), maxStepPx) << "frame " << frame;
    // Both directions must occur within the 400 steps; a window that only ever moved one way would
    // leave one flag false.
    movedLeft |= next.leftPx < box.leftPx;
    movedRight |= next.leftPx > box.leftPx;
  }
  EXPECT_TRUE(movedLeft && movedRight) << "the window never bounced";
}

// Only the pixels the window covered or now covers change, give or take its shadow.
TEST_P(EveryScreenSize, MovingTheWindowRepaintsOnlyWhereItWasAndIs) {
  const ScreenSize size = GetParam();
  const MovingBoxScene scene(TestSlide("Moving"), 3);
  for (const std::uint32_t frame : {0u, 17u, 55u}) {
    const Difference d =
        Compare(RenderScene(scene, frame, size), RenderScene(scene, frame + 1, size));
    ASSERT_GT(d.pixels, 0u) << "frame " << frame;
    // The two positions are joined into one box and grown by 8 pixels to leave room for the
    // shadow.
    const PixelRect swept = Union(scene.BoxAt(frame, size.first, size.second),
                                  scene.BoxAt(frame + 1, size.first, size.second), 8);
    EXPECT_TRUE(Contains(swept, d.bounds)) << "frame " << frame;
  }
}

TEST_P(EveryScreenSize, VideoChangesAlmostEveryPixelOfItsPanelAndNothingElse) {
  const ScreenSize size = GetParam();
  const VideoAreaScene scene(TestSlide("Video"), 11);
  const PixelRect area = scene.AreaFor(size.first, size.second);
  ASSERT_TRUE(Contains(
      {0, 0, static_cast<std::int32_t>(size.first), static_cast<std::int32_t>(size.second)}, area));
  const auto areaPixels = static_cast<std::uint32_t>(area.WidthPx() * area.HeightPx());
  // At least a twentieth of the screen, 24000 pixels at 800x600. Otherwise a tiny panel could
  // satisfy the checks below without changing much.
  ASSERT_GT(areaPixels, size.first * size.second / 20);
  for (const std::uint32_t frame : {0u, 1u, 30u}) {
    const Difference d =
        Compare(RenderScene(scene, frame, size), RenderScene(scene, frame + 1, size));
    EXPECT_TRUE(Contains(area, d.bounds)) << "frame " << frame;
    // More than nine tenths, not all: a few pixels may keep their colour by chance between two
    // frames. The count also rules out an empty difference, which would pass the containment check
    // above.
    EXPECT_GT(d.pixels, areaPixels * 9 / 10) << "frame " << frame;
  }
}

TEST(PresentationScript, PlaysEachSceneForItsFramesThenStartsAgain) {
  PresentationScript script(320, 240);
  script.Append(std::make_unique<StaticSlideScene>(TestSlide("First")), 3);
  script.Append(std::make_unique<StaticSlideScene>(TestSlide("Second")), 5);
  EXPECT_EQ(script.FrameCount(), 8u);
  EXPECT_EQ(script.SceneEndFrames(), (std::vector<std::uint32_t>{3, 8}));

  // Separate scenes with the same slides serve as references, because the script has taken
  // ownership of the ones appended to it.
  const StaticSlideScene first(TestSlide("First"));
  const StaticSlideScene second(TestSlide("Second"));
  const ScreenSize size{320, 240};
  // If both slides looked alike, the comparisons below could not tell which scene was playing.
  ASSERT_NE(RenderScene(first, 0, size), RenderScene(second, 0, size));
  // With 3 + 5 frames, the first scene covers 0 to 2, and 8 and 10 wrap to 0 and 2.
  for (const std::uint32_t frame : {0u, 2u, 8u, 10u}) {
    EXPECT_EQ(RenderScript(script, frame), RenderScene(first, 0, size)) << "frame " << frame;
  }
  // The second scene covers 3 to 7, and 11 and 15 wrap to 3 and 7.
  for (const std::uint32_t frame : {3u, 7u, 11u, 15u}) {
    EXPECT_EQ(RenderScript(script, frame), RenderScene(second, 0, size)) << "frame " << frame;
  }
}

TEST(PresentationScript, WithoutScenesPaintsBlackAtItsSize) {
  const PresentationScript script(16, 9);
  ScreenImage screen;
  screen.Resize(4, 4);
  // The image starts with the wrong size and white pixels, so a render that skipped resizing or
  // clearing would be noticed.
  std::fill(screen.pixels.begin(), screen.pixels.end(), 0xFFFFFFu);
  // With no scenes the frame count is zero, so the index cannot simply be reduced modulo that
  // count.
  script.Render(5, screen);
  EXPECT_EQ(screen.widthPx, 16u);
  EXPECT_EQ(screen.heightPx, 9u);
  EXPECT_EQ(screen.pixels, std::vector<std::uint32_t>(16 * 9, 0));
  EXPECT_TRUE(script.SceneEndFrames().empty());
}

TEST(PresentationScript, RefusesSizesAFrameCannotDescribeAndEmptyScenes) {
  EXPECT_THROW(PresentationScript(0, 600), std::invalid_argument);
  EXPECT_THROW(PresentationScript(800, 0), std::invalid_argument);
  EXPECT_THROW(PresentationScript(65536, 600), std::invalid_argument);
  // 65535 is the largest side a 16-bit coordinate can hold; 65536 above is the first that must be
  // refused.
  EXPECT_NO_THROW(PresentationScript(65535, 1));

  PresentationScript script(64, 48);
  EXPECT_THROW(script.Append(nullptr, 4), std::invalid_argument);
  EXPECT_THROW(script.Append(std::make_unique<StaticSlideScene>(TestSlide("x")), 0),
               std::invalid_argument);
  // A refused Append must leave the script as it was, with no frames added.
  EXPECT_EQ(script.FrameCount(), 0u);
}

// Tiny screens squeeze the layout to nothing; rendering must still stay inside the image, which
// the sanitizer builds check on every pixel written.
TEST(Scenes, RenderOnScreensTooSmallForTheirLayout) {
  for (const ScreenSize& size : {ScreenSize{1, 1}, ScreenSize{7, 3}, ScreenSize{40, 30}}) {
    PresentationScript script = MakeDemoPresentation(size.first, size.second, 1);
    // Every seventh frame of the 60 keeps this quick and still reaches all parts of the sequence.
    for (std::uint32_t frame = 0; frame < script.FrameCount(); frame += 7) {
      const ScreenImage screen = RenderScript(script, frame);
      EXPECT_EQ(screen.pixels.size(), std::size_t{size.first} * size.second);
    }
  }
}

}  // namespace
}  // namespace showcast::projector
