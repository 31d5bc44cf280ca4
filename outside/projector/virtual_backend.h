// A synthetic screen playing one of the virtual scenes, one frame per capture, so that a run of
// captures is reproducible.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "outside/projector/capture_backend.h"
#include "outside/projector/virtual_scene.h"

namespace showcast::projector {

// The seed every virtual scene is built with, so that a run can be replayed in-process.
inline constexpr std::uint32_t kVirtualSceneSeed = 1;

struct VirtualScreenSetup {
  std::string scene;  // demo, static, typing, moving or video
  std::uint32_t widthPx = 1024;
  std::uint32_t heightPx = 768;
  std::uint32_t frameLimit = 0;  // captures before the screen ends; 0 for never
};

// Parses what follows "virtual:": SCENE[@WxH][,frames=N]; nullopt for anything else.
std::optional<VirtualScreenSetup> ParseVirtualScreen(std::string_view text);

class VirtualBackend final : public CaptureBackend {
 public:
  explicit VirtualBackend(VirtualScreenSetup setup);

  bool Open(std::string& error) override;
  std::uint32_t WidthPx() const override;
  std::uint32_t HeightPx() const override;
  // Paints the next frame, then converts it; Ended once the frame limit is reached or End() called.
  CaptureOutcome Capture(const stream::FrameRect& rect, std::uint8_t colourCode, bool fullPicture,
                         std::span<std::uint8_t> out) override;
  const ScreenImage& LastFrame() override;
  std::string Describe() const override;

  // Makes every later capture report that the screen has gone; safe from any thread.
  void End();

 private:
  VirtualScreenSetup setup_;
  std::optional<PresentationScript> script_;
  ScreenImage frame_;
  std::uint32_t nextFrame_ = 0;
  std::atomic<bool> ended_{false};
};

}  // namespace showcast::projector
