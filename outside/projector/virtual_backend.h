// A synthetic screen playing one of the virtual scenes. By default it shows one frame per capture,
// so that a run of captures is reproducible; live, it paints on its own clock like a real screen,
// which is what change notices need to have anything to report between captures.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "outside/projector/capture_backend.h"
#include "outside/projector/virtual_scene.h"

namespace showcast::projector {

// The seed every virtual scene is built with, so that a run can be replayed in-process.
inline constexpr std::uint32_t kVirtualSceneSeed = 1;

// The longest live frame interval accepted, so that a typo cannot freeze the screen for hours.
inline constexpr std::uint32_t kMaxLiveIntervalMs = 60000;

struct VirtualScreenSetup {
  std::string scene;  // demo, static, typing, moving or video
  std::uint32_t widthPx = 1024;
  std::uint32_t heightPx = 768;
  // 0 for no limit. Without live, captures before the screen ends. Live, frames painted before
  // the screen goes still on the last one without ending: a live screen is captured a band at a
  // time, and ending it would strand the rows its last notices still wait to have captured.
  std::uint32_t frameLimit = 0;
  std::uint32_t liveIntervalMs = 0;  // 0: a frame per capture; else a frame every liveIntervalMs
};

// Parses what follows "virtual:": SCENE[@WxH] then ",frames=N" and ",live=MS" in either order,
// each at most once (N >= 1, 1 <= MS <= kMaxLiveIntervalMs); nullopt for anything else.
std::optional<VirtualScreenSetup> ParseVirtualScreen(std::string_view text);

class VirtualBackend final : public CaptureBackend {
 public:
  // onFrameChange hears every frame a live screen paints, on the painting thread.
  explicit VirtualBackend(VirtualScreenSetup setup, FrameChangeSink onFrameChange = {});
  ~VirtualBackend() override;
  VirtualBackend(const VirtualBackend&) = delete;
  VirtualBackend& operator=(const VirtualBackend&) = delete;

  // Builds the scene; live, shows its first frame and starts painting the rest.
  bool Open(std::string& error) override;
  std::uint32_t WidthPx() const override;
  std::uint32_t HeightPx() const override;
  // Converts the next frame, or live the newest painted one; Ended once End() is called or, when
  // not live, once the frame limit is used up.
  CaptureOutcome Capture(const protocol::FrameRect& rect, std::uint8_t colourCode, bool fullPicture,
                         std::span<std::uint8_t> out) override;
  const ScreenImage& LastFrame() override;
  std::string Describe() const override;

  // Makes every later capture report that the screen has gone and stops painting; safe from any
  // thread.
  void End();

 private:
  bool Live() const { return setup_.liveIntervalMs != 0; }
  void StartPainting();
  void StopPainting();
  void PaintLoop();
  // Waits one frame interval; false if painting was stopped meanwhile.
  bool WaitFrameInterval();
  // Copies the newest painted frame into frame_ unless it is already there.
  void TakePaintedFrame();

  VirtualScreenSetup setup_;
  FrameChangeSink onFrameChange_;
  std::optional<PresentationScript> script_;
  ScreenImage frame_;  // what the last capture converted; touched only by the capturing thread
  std::uint32_t nextFrame_ = 0;
  std::optional<std::uint32_t> capturedIndex_;
  std::atomic<bool> ended_{false};

  // Captures copy painted_ under paintMutex_, so none sees a frame half painted.
  std::mutex paintMutex_;
  ScreenImage painted_;
  std::uint32_t paintedIndex_ = 0;

  std::mutex stopMutex_;
  std::condition_variable stopWake_;
  std::atomic<bool> stopPainting_{false};
  std::thread painter_;
};

}  // namespace showcast::projector
