/*
 * Draws synthetic slides with some activity on top and plays them in sequence.
 * PresentationScript::Render() sizes the screen, wraps the frame index, finds the scene it falls
 * in and passes on the index counted from that scene's start. The scene repaints the whole slide
 * through DrawSlide() and adds its overlay, placed by LayoutSlide() for the same size. Scenes keep
 * no state between frames, so a picture depends only on script, index and seed, and frames can be
 * rendered in any order.
 */
#include "outside/projector/virtual_scene.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "outside/projector/bitmap_font.h"

namespace showcast::projector {
namespace {

constexpr std::uint32_t kBackgroundRgb = 0xF4F6F9;
constexpr std::uint32_t kTitleTextRgb = 0xFFFFFF;
constexpr std::uint32_t kBodyTextRgb = 0x1E2430;
constexpr std::uint32_t kFooterRgb = 0xDDE3EA;
constexpr std::uint32_t kFooterTextRgb = 0x55606E;
constexpr std::uint32_t kWindowFrameRgb = 0x34495E;
constexpr std::uint32_t kWindowRgb = 0xFFFFFF;
constexpr std::uint32_t kShadowRgb = 0x8C96A3;
constexpr std::uint32_t kVideoFrameRgb = 0x101418;

// Scrambles all 32 bits so that neighbouring inputs give unrelated outputs.
std::uint32_t Mix32(std::uint32_t x) {
  // Each step can be undone: a shift-xor, or a multiplication by an odd number modulo 2^32.
  // Different inputs therefore never share an output, which the grain in VideoAreaScene builds on.
  // Zero maps to zero.
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}

// Rises from 0 to 223 and falls back over a period of 512, leaving headroom for grain up to 31.
std::uint32_t Wave(std::uint32_t n) {
  // The period divides 2^32, so callers may let their unsigned sums overflow without a jump in the
  // wave. At 255 and 256 the result is 255 * 7 / 8 = 223; at 0 and 511 it is 0.
  const std::uint32_t m = n & 511u;
  return (m < 256 ? m : 511 - m) * 7 / 8;
}

// Position after travelling `distance` along [0, range] and reflecting at both ends.
std::uint32_t Bounce(std::uint64_t distance, std::uint32_t range) {
  // Without travel the period would be 0 and the modulo below would divide by zero.
  if (range == 0) return 0;
  const std::uint64_t period = 2 * std::uint64_t{range};
  const auto m = static_cast<std::uint32_t>(distance % period);
  // With a range of 100 the period is 200: distance 130 comes back to 70, and distance 250 gives
  // 50.
  return m <= range ? m : static_cast<std::uint32_t>(period - m);
}

void DrawBullet(ScreenImage& screen, const SlideLayout& layout, std::size_t index,
                std::string_view text, std::uint32_t accentRgb, bool withCaret) {
  const std::int32_t s = layout.textScale;
  const std::int32_t top = BulletTopPx(layout, index);
  const std::int32_t left = layout.body.leftPx;
  // An empty bullet without a caret is a gap between groups of points: no mark.
  if (text.empty() && !withCaret) return;
  FillRect(screen, {left, top + 2 * s, left + 3 * s, top + 5 * s}, accentRgb);
  // DrawText's result serves as the caret's left edge, so the caret follows the typed text without
  // measuring it again.
  const std::int32_t end = DrawText(screen, left + 8 * s, top, text, s, kBodyTextRgb);
  if (withCaret) {
    FillRect(screen, {end, top - s, end + s, top + TextHeightPx(s) + s}, kBodyTextRgb);
  }
}

// Painted back to front: the window covers all of the shadow but a strip at the right and bottom,
// and the outline comes last so that the title bar and text cannot cover it.
void DrawWindow(ScreenImage& screen, const PixelRect& box, std::int32_t scale) {
  const std::int32_t shadow = 2 * scale;
  FillRect(screen,
           {box.leftPx + shadow, box.topPx + shadow, box.rightPx + shadow, box.bottomPx + shadow},
           kShadowRgb);
  FillRect(screen, box, kWindowRgb);
  const std::int32_t pad = 2 * scale;
  const std::int32_t barBottom = box.topPx + TextHeightPx(scale) + 2 * pad;
  FillRect(screen, {box.leftPx, box.topPx, box.rightPx, barBottom}, kWindowFrameRgb);
  DrawText(screen, box.leftPx + pad, box.topPx + pad, "notes.txt", scale, kTitleTextRgb);
  static constexpr std::string_view kNotes[] = {"Checklist:", "- projector on", "- 1024 x 768",
                                                "- colour mode 16", "- sound muted"};
  std::int32_t y = barBottom + pad;
  for (const std::string_view line : kNotes) {
    DrawText(screen, box.leftPx + pad, y, line, scale, kBodyTextRgb);
    y += TextHeightPx(scale) + 2 * scale;
  }
  // At scale 1 the halved thickness would be 0, hence the minimum of 1.
  OutlineRect(screen, box, std::max(1, scale / 2), kWindowFrameRgb);
}

}  // namespace

// Works in whole numbers from the screen size alone. At 1024 x 768 the scales are 4, 3 and 2, the
// margin is 51 and the body runs from x = 51 to 973. On tiny screens the body can turn inside out:
// at width 3 the margin is 2, so it would run from 2 to 1. Code that sizes things from the body
// has to clamp at 0.
SlideLayout LayoutSlide(std::uint32_t widthPx, std::uint32_t heightPx) {
  const auto width = static_cast<std::int32_t>(widthPx);
  const auto height = static_cast<std::int32_t>(heightPx);
  SlideLayout layout;
  layout.titleScale = std::max(1, height / 160);
  layout.textScale = std::max(1, height / 256);
  // One step below the body text, but never 0; on screens under 512 pixels high both scales are 1.
  layout.smallScale = std::max(1, layout.textScale - 1);
  layout.linePitchPx = TextHeightPx(layout.textScale) + 5 * layout.textScale;
  const std::int32_t margin = std::max(2, width / 20);
  const std::int32_t bandHeight = 3 * TextHeightPx(layout.titleScale) / 2 + height / 20;
  const std::int32_t footerHeight = 2 * TextHeightPx(layout.smallScale);
  layout.titleBand = {0, 0, width, bandHeight};
  layout.footer = {0, height - footerHeight, width, height};
  layout.body = {margin, bandHeight + margin / 2, width - margin, layout.footer.topPx - margin / 2};
  return layout;
}

// The first line starts half a pitch below the body's top. Indexes past the slide's own bullets
// are valid, which is how TypingLineScene places its extra line; nothing here checks that the line
// still fits the body.
std::int32_t BulletTopPx(const SlideLayout& layout, std::size_t index) {
  return layout.body.topPx + layout.linePitchPx / 2 +
         static_cast<std::int32_t>(index) * layout.linePitchPx;
}

// Expects `screen` to be sized already, since the layout comes from its dimensions. The footer is
// filled after the bullets, so it covers any that reach down into it.
void DrawSlide(const Slide& slide, ScreenImage& screen) {
  const SlideLayout layout = LayoutSlide(screen.widthPx, screen.heightPx);
  std::fill(screen.pixels.begin(), screen.pixels.end(), kBackgroundRgb);

  FillRect(screen, layout.titleBand, slide.accentRgb);
  // Centred on the capitals: descenders may hang below the middle, as in print.
  const std::int32_t titleTop =
      (layout.titleBand.HeightPx() - kGlyphCapHeightPx * layout.titleScale) / 2;
  DrawText(screen, layout.body.leftPx, titleTop, slide.title, layout.titleScale, kTitleTextRgb);

  for (std::size_t i = 0; i < slide.bullets.size(); ++i) {
    DrawBullet(screen, layout, i, slide.bullets[i], slide.accentRgb, false);
  }

  FillRect(screen, layout.footer, kFooterRgb);
  const std::int32_t footerTop =
      layout.footer.topPx + (layout.footer.HeightPx() - kGlyphCapHeightPx * layout.smallScale) / 2;
  DrawText(screen, layout.body.leftPx, footerTop, slide.footer, layout.smallScale, kFooterTextRgb);
}

StaticSlideScene::StaticSlideScene(Slide slide) : slide_(std::move(slide)) {}

void StaticSlideScene::Render(std::uint32_t, ScreenImage& screen) const {
  DrawSlide(slide_, screen);
}

TypingLineScene::TypingLineScene(Slide slide, std::string line)
    : slide_(std::move(slide)), line_(std::move(line)) {}

void TypingLineScene::Render(std::uint32_t frameIndex, ScreenImage& screen) const {
  DrawSlide(slide_, screen);
  const SlideLayout layout = LayoutSlide(screen.widthPx, screen.heightPx);
  // Frame 0 shows just the mark and the caret; once the line is complete, the cap keeps later
  // frames the same. Characters are counted in bytes.
  const std::size_t typed = std::min<std::size_t>(frameIndex, line_.size());
  DrawBullet(screen, layout, slide_.bullets.size(), std::string_view(line_).substr(0, typed),
             slide_.accentRgb, true);
}

// The second start value mixes a changed seed, so that the two axes do not begin at the same
// distance.
MovingBoxScene::MovingBoxScene(Slide slide, std::uint32_t seed)
    : slide_(std::move(slide)), startX_(Mix32(seed)), startY_(Mix32(seed ^ 0x9E3779B9u)) {}

// The window takes three tenths of the screen each way, cut to the body, and the range is the room
// left to travel. At 1024 pixels wide the box is 307, the body 922 and the range 615; at 11 pixels
// a frame it crosses in about 56 frames.
PixelRect MovingBoxScene::BoxAt(std::uint32_t frameIndex, std::uint32_t widthPx,
                                std::uint32_t heightPx) const {
  const PixelRect body = LayoutSlide(widthPx, heightPx).body;
  const std::int32_t boxWidth =
      std::clamp(static_cast<std::int32_t>(widthPx * 3 / 10), 0, std::max(0, body.WidthPx()));
  const std::int32_t boxHeight =
      std::clamp(static_cast<std::int32_t>(heightPx * 3 / 10), 0, std::max(0, body.HeightPx()));
  const auto rangeX = static_cast<std::uint32_t>(std::max(0, body.WidthPx() - boxWidth));
  const auto rangeY = static_cast<std::uint32_t>(std::max(0, body.HeightPx() - boxHeight));
  // About a hundredth of the screen per frame: a brisk drag that still overlaps its last spot.
  const std::uint64_t speedX = std::max(1u, widthPx / 90);
  const std::uint64_t speedY = std::max(1u, heightPx / 110);
  const auto x =
      body.leftPx + static_cast<std::int32_t>(Bounce(startX_ + speedX * frameIndex, rangeX));
  const auto y =
      body.topPx + static_cast<std::int32_t>(Bounce(startY_ + speedY * frameIndex, rangeY));
  return {x, y, x + boxWidth, y + boxHeight};
}

void MovingBoxScene::Render(std::uint32_t frameIndex, ScreenImage& screen) const {
  DrawSlide(slide_, screen);
  const SlideLayout layout = LayoutSlide(screen.widthPx, screen.heightPx);
  DrawWindow(screen, BoxAt(frameIndex, screen.widthPx, screen.heightPx), layout.smallScale);
}

VideoAreaScene::VideoAreaScene(Slide slide, std::uint32_t seed)
    : slide_(std::move(slide)), seed_(seed) {}

// Starts 52 hundredths into the body, level with the first bullet. At 1024 pixels wide that is x =
// 530, leaving a width of 443 and, if the body has room, a height of 443 * 9 / 16 = 249.
PixelRect VideoAreaScene::AreaFor(std::uint32_t widthPx, std::uint32_t heightPx) const {
  const SlideLayout layout = LayoutSlide(widthPx, heightPx);
  const PixelRect& body = layout.body;
  const std::int32_t left = body.leftPx + body.WidthPx() * 52 / 100;
  const std::int32_t top = BulletTopPx(layout, 0);
  const std::int32_t width = std::max(0, body.rightPx - left);
  // A 16:9 panel, cut short if the body is not tall enough for it.
  const std::int32_t height = std::clamp(width * 9 / 16, 0, std::max(0, body.bottomPx - top));
  return {left, top, left + width, top + height};
}

void VideoAreaScene::Render(std::uint32_t frameIndex, ScreenImage& screen) const {
  DrawSlide(slide_, screen);
  const SlideLayout layout = LayoutSlide(screen.widthPx, screen.heightPx);
  const PixelRect area = AreaFor(screen.widthPx, screen.heightPx);
  const std::int32_t border = layout.smallScale;
  // The border lies just outside the area, so the moving pixels stay exactly those AreaFor()
  // reports.
  OutlineRect(
      screen,
      {area.leftPx - border, area.topPx - border, area.rightPx + border, area.bottomPx + border},
      border, kVideoFrameRgb);
  DrawText(screen, area.leftPx, area.bottomPx + 3 * border, "product-clip.mp4", layout.smallScale,
           kFooterTextRgb);

  // Slow colour waves give the picture structure; per-pixel grain that changes every frame makes
  // it behave like decoded video, which never repeats a pixel exactly.
  const std::uint32_t t = frameIndex;
  const std::uint32_t phase = Mix32(seed_);
  // The frame number goes into this seed, so each frame gets its own grain while the same frame
  // always gets the same.
  const std::uint32_t grainSeed = Mix32(seed_ + 1) ^ Mix32(t + 0x51ED27u);
  // The loop below writes straight into the pixel buffer, so the panel has to be cut to the screen
  // here.
  const std::int32_t right = std::min(area.rightPx, static_cast<std::int32_t>(screen.widthPx));
  const std::int32_t bottom = std::min(area.bottomPx, static_cast<std::int32_t>(screen.heightPx));
  for (std::int32_t y = std::max(area.topPx, 0); y < bottom; ++y) {
    const auto v = static_cast<std::uint32_t>(y - area.topPx);
    std::uint32_t* row = screen.pixels.data() + static_cast<std::size_t>(y) * screen.widthPx;
    for (std::int32_t x = std::max(area.leftPx, 0); x < right; ++x) {
      const auto u = static_cast<std::uint32_t>(x - area.leftPx);
      // Screen sizes up to 65535 let u and v share one 32-bit key without overlap, so no two
      // pixels of a frame have the same hash.
      const std::uint32_t grain = Mix32(((u << 16) | v) ^ grainSeed);
      // Red varies across, green down and blue along the diagonal, each drifting at its own speed.
      // The channels take separate groups of five grain bits, and the largest sum, 223 + 31 = 254,
      // still fits in 8 bits.
      const std::uint32_t r = Wave(2 * u + 9 * t + phase) + (grain & 0x1F);
      const std::uint32_t g = Wave(3 * v + 5 * t + (phase >> 9)) + ((grain >> 5) & 0x1F);
      const std::uint32_t b = Wave(u + v + 13 * t + (phase >> 18)) + ((grain >> 10) & 0x1F);
      row[x] = PackRgb(r, g, b);
    }
  }
}

PresentationScript::PresentationScript(std::uint32_t widthPx, std::uint32_t heightPx)
    : widthPx_(widthPx), heightPx_(heightPx) {
  // The upper limit also keeps the signed casts in the layout and the 16-bit halves of the grain
  // key valid.
  if (widthPx == 0 || heightPx == 0 || widthPx > UINT16_MAX || heightPx > UINT16_MAX) {
    throw std::invalid_argument("screen size must be between 1 and 65535 pixels each way");
  }
}

// Takes ownership of the scene. Both checks come before any change, so a throw leaves the script
// as it was. Refusing zero frames keeps the firstFrame values strictly rising, which the search in
// Render() needs.
void PresentationScript::Append(std::unique_ptr<const Scene> scene, std::uint32_t frameCount) {
  if (!scene) throw std::invalid_argument("a script scene must not be null");
  if (frameCount == 0) throw std::invalid_argument("a script scene must last at least one frame");
  parts_.push_back({std::move(scene), frameCount_});
  frameCount_ += frameCount;
}

std::vector<std::uint32_t> PresentationScript::SceneEndFrames() const {
  std::vector<std::uint32_t> ends;
  // A scene ends where the next one starts, and the last ends at the total. The demo gives 6, 36,
  // 50 and 60; an empty script gives an empty list.
  for (std::size_t i = 1; i < parts_.size(); ++i) ends.push_back(parts_[i].firstFrame);
  if (!parts_.empty()) ends.push_back(frameCount_);
  return ends;
}

void PresentationScript::Render(std::uint32_t frameIndex, ScreenImage& screen) const {
  screen.Resize(widthPx_, heightPx_);
  // Must come before the modulo, because frameCount_ is 0 without scenes.
  if (parts_.empty()) {
    std::fill(screen.pixels.begin(), screen.pixels.end(), 0u);
    return;
  }
  const std::uint32_t frame = frameIndex % frameCount_;
  // Finds the first part that starts after `frame`; the one before it is playing. In the demo,
  // frame 40 finds the part starting at 50 and steps back to the one at 36, which renders its
  // frame 4. The first part starts at 0, so there is always one to step back to.
  const auto next =
      std::upper_bound(parts_.begin(), parts_.end(), frame,
                       [](std::uint32_t f, const Part& part) { return f < part.firstFrame; });
  const Part& part = *std::prev(next);
  part.scene->Render(frame - part.firstFrame, screen);
}

PresentationScript MakeDemoPresentation(std::uint32_t widthPx, std::uint32_t heightPx,
                                        std::uint32_t seed) {
  // The scenes last 6 + 30 + 14 + 10 = 60 frames. The page numbers in the footers are plain text,
  // so adding or moving a scene means editing them too.
  PresentationScript script(widthPx, heightPx);
  script.Append(std::make_unique<StaticSlideScene>(
                    Slide{"Showcast for Linux",
                          {"Your desktop on the projector", "Over the local network, no cables", "",
                           "Quarterly review - product team"},
                          "Showcast for Linux  |  1 / 4",
                          0x1F4E79}),
                6);
  // Thirty frames for a 27-character line: it is finished a few frames before the slide ends.
  script.Append(
      std::make_unique<TypingLineScene>(
          Slide{"Agenda",
                {"1. Where we are", "2. What changed this quarter", "3. Numbers and next steps"},
                "Showcast for Linux  |  2 / 4",
                0x2E6B30},
          "4. Questions and discussion"),
      30);
  script.Append(std::make_unique<MovingBoxScene>(
                    Slide{"Window sharing",
                          {"Drag windows anywhere", "The projector follows each move",
                           "Only changed areas are sent"},
                          "Showcast for Linux  |  3 / 4",
                          0x7A2E3B},
                    seed),
                14);
  script.Append(std::make_unique<VideoAreaScene>(
                    Slide{"Video playback",
                          {"Clips play in place", "Only the panel changes", "Slides stay sharp"},
                          "Showcast for Linux  |  4 / 4",
                          0x4B3F8C},
                    seed),
                10);
  return script;
}

}  // namespace showcast::projector
