// A screen showing the PNG files of a folder in name order, each for a fixed number of captures,
// scaled to fit the screen with black bars where the aspect ratios differ.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "outside/projector/capture_backend.h"

namespace showcast::projector {

// Captures each slide stays up for before the next one, wrapping round after the last.
inline constexpr std::uint32_t kCapturesPerSlide = 20;

// Decodes the PNG at `path` and fits it into a widthPx x heightPx screen: scaled by the same
// factor both ways (nearest pixel), centred, black around it; false with `error` set on failure.
bool LoadFittedSlide(const std::filesystem::path& path, std::uint32_t widthPx,
                     std::uint32_t heightPx, ScreenImage& screen, std::string& error);

class SlidesBackend final : public CaptureBackend {
 public:
  SlidesBackend(std::filesystem::path folder, std::uint32_t widthPx, std::uint32_t heightPx);

  // Decodes every slide up front so that a broken file shows at start-up, not mid-talk.
  bool Open(std::string& error) override;
  std::uint32_t WidthPx() const override;
  std::uint32_t HeightPx() const override;
  // Converts the current slide, then counts the capture towards the next slide.
  CaptureOutcome Capture(const protocol::FrameRect& rect, std::uint8_t colourCode, bool fullPicture,
                         std::span<std::uint8_t> out) override;
  const ScreenImage& LastFrame() override;
  std::string Describe() const override;

 private:
  std::filesystem::path folder_;
  std::uint32_t widthPx_;
  std::uint32_t heightPx_;
  std::vector<ScreenImage> slides_;
  std::uint64_t captures_ = 0;
  std::size_t lastSlide_ = 0;
  ScreenImage black_;
};

}  // namespace showcast::projector
