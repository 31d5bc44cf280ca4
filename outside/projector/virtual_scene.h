// Synthetic presentation screens: slides and the kinds of change a presenter's screen goes
// through, each a pure function of the frame index so that any frame can be reproduced alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "outside/projector/raster.h"
#include "outside/projector/screen_image.h"

namespace showcast::projector {

struct Slide {
  std::string title;
  std::vector<std::string> bullets;
  std::string footer;
  std::uint32_t accentRgb = 0x1F4E79;  // title band and bullet marks
};

// Where a slide's parts fall on a screen of a given size; text grows with the screen height.
struct SlideLayout {
  PixelRect titleBand;
  PixelRect body;  // free area below the title band, where bullets and overlays go
  PixelRect footer;
  std::int32_t titleScale = 1;
  std::int32_t textScale = 1;
  std::int32_t smallScale = 1;  // footer and window contents
  std::int32_t linePitchPx = 0;
};

// The layout every slide on a widthPx x heightPx screen uses.
SlideLayout LayoutSlide(std::uint32_t widthPx, std::uint32_t heightPx);

// Top edge of bullet line `index` (0 = first) in `layout`.
std::int32_t BulletTopPx(const SlideLayout& layout, std::size_t index);

// Paints the whole screen with the slide: background, title band, bullets and footer.
void DrawSlide(const Slide& slide, ScreenImage& screen);

// One kind of screen activity over a slide.
class Scene {
 public:
  virtual ~Scene() = default;
  // Paints the whole screen as it looks frameIndex frames into the scene; the size stays as is.
  virtual void Render(std::uint32_t frameIndex, ScreenImage& screen) const = 0;
};

// A slide that nobody touches: every frame is the same.
class StaticSlideScene final : public Scene {
 public:
  explicit StaticSlideScene(Slide slide);
  // Paints the slide; frameIndex makes no difference.
  void Render(std::uint32_t frameIndex, ScreenImage& screen) const override;

 private:
  Slide slide_;
};

// A new bullet being typed below the slide's bullets, one character per frame, with a caret.
class TypingLineScene final : public Scene {
 public:
  TypingLineScene(Slide slide, std::string line);
  // Paints the slide with the first min(frameIndex, line length) characters typed.
  void Render(std::uint32_t frameIndex, ScreenImage& screen) const override;

 private:
  Slide slide_;
  std::string line_;
};

// An application window dragged over the slide, bouncing off the edges of the body area.
class MovingBoxScene final : public Scene {
 public:
  // The seed sets where on its path the window starts.
  MovingBoxScene(Slide slide, std::uint32_t seed);
  // Paints the slide with the window at BoxAt(frameIndex, ...).
  void Render(std::uint32_t frameIndex, ScreenImage& screen) const override;
  // The window's outline at frameIndex on a widthPx x heightPx screen, always inside the body.
  PixelRect BoxAt(std::uint32_t frameIndex, std::uint32_t widthPx, std::uint32_t heightPx) const;

 private:
  Slide slide_;
  std::uint32_t startX_;
  std::uint32_t startY_;
};

// A video playing in a panel beside the bullets: every pixel of the panel changes every frame.
class VideoAreaScene final : public Scene {
 public:
  // The seed sets the pattern's phase and its grain.
  VideoAreaScene(Slide slide, std::uint32_t seed);
  // Paints the slide with the video panel as it looks at frameIndex.
  void Render(std::uint32_t frameIndex, ScreenImage& screen) const override;
  // The panel's pixels on a widthPx x heightPx screen; nothing outside it moves.
  PixelRect AreaFor(std::uint32_t widthPx, std::uint32_t heightPx) const;

 private:
  Slide slide_;
  std::uint32_t seed_;
};

// Scenes played one after another, each for a number of frames; the cut between two scenes is
// a slide change. Past the last frame the script starts again, so it can stand in for a screen
// that runs for ever.
class PresentationScript {
 public:
  // Throws std::invalid_argument unless both sizes are between 1 and 65535.
  PresentationScript(std::uint32_t widthPx, std::uint32_t heightPx);

  // Plays `scene` for frameCount frames after the scenes appended so far; throws
  // std::invalid_argument for a null scene or zero frames.
  void Append(std::unique_ptr<const Scene> scene, std::uint32_t frameCount);

  // Screen width the script renders at.
  std::uint32_t WidthPx() const { return widthPx_; }
  // Screen height the script renders at.
  std::uint32_t HeightPx() const { return heightPx_; }
  // Frames in one pass through every scene.
  std::uint32_t FrameCount() const { return frameCount_; }
  // For each scene in order, the frame index just past its last frame.
  std::vector<std::uint32_t> SceneEndFrames() const;

  // Sizes `screen` to the script and paints frame frameIndex, counted modulo FrameCount(); a
  // script without scenes paints black.
  void Render(std::uint32_t frameIndex, ScreenImage& screen) const;

 private:
  struct Part {
    std::unique_ptr<const Scene> scene;
    std::uint32_t firstFrame = 0;
  };

  std::uint32_t widthPx_;
  std::uint32_t heightPx_;
  std::uint32_t frameCount_ = 0;
  std::vector<Part> parts_;
};

// Sixty frames of a four-slide talk: a title slide left alone, an agenda with a line being
// typed, a window moved across a slide and a video playing beside bullets.
PresentationScript MakeDemoPresentation(std::uint32_t widthPx, std::uint32_t heightPx,
                                        std::uint32_t seed);

}  // namespace showcast::projector
