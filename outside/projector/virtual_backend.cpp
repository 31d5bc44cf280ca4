#include "outside/projector/virtual_backend.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <memory>
#include <utility>

#include "outside/projector/image_backend.h"

namespace showcast::projector {
namespace {

constexpr std::array<std::string_view, 5> kSceneNames{"demo", "static", "typing", "moving",
                                                      "video"};

Slide SceneSlide(std::string title) {
  return Slide{std::move(title),
               {"A synthetic screen", "Every capture shows the next frame", "Reproducible runs"},
               "Showcast for Linux  |  virtual screen",
               0x1F4E79};
}

// How long each single-scene screen runs before it starts again.
constexpr std::uint32_t kTypingFrames = 40;
constexpr std::uint32_t kMovingFrames = 60;
constexpr std::uint32_t kVideoFrames = 60;

std::optional<PresentationScript> BuildScript(const VirtualScreenSetup& setup) {
  if (setup.scene == "demo")
    return MakeDemoPresentation(setup.widthPx, setup.heightPx, kVirtualSceneSeed);
  PresentationScript script(setup.widthPx, setup.heightPx);
  if (setup.scene == "static") {
    script.Append(std::make_unique<StaticSlideScene>(SceneSlide("Static slide")), 1);
  } else if (setup.scene == "typing") {
    script.Append(
        std::make_unique<TypingLineScene>(SceneSlide("Typing"), "A line typed one key per frame"),
        kTypingFrames);
  } else if (setup.scene == "moving") {
    script.Append(std::make_unique<MovingBoxScene>(SceneSlide("Moving window"), kVirtualSceneSeed),
                  kMovingFrames);
  } else if (setup.scene == "video") {
    script.Append(std::make_unique<VideoAreaScene>(SceneSlide("Video"), kVirtualSceneSeed),
                  kVideoFrames);
  } else {
    return std::nullopt;
  }
  return script;
}

bool ParseUint(std::string_view text, std::uint32_t& value) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return !text.empty() && ec == std::errc{} && ptr == end;
}

}  // namespace

std::optional<VirtualScreenSetup> ParseVirtualScreen(std::string_view text) {
  VirtualScreenSetup setup;
  if (const auto comma = text.find(','); comma != std::string_view::npos) {
    constexpr std::string_view kFrames = "frames=";
    const std::string_view option = text.substr(comma + 1);
    if (!option.starts_with(kFrames) ||
        !ParseUint(option.substr(kFrames.size()), setup.frameLimit) || setup.frameLimit == 0) {
      return std::nullopt;
    }
    text = text.substr(0, comma);
  }
  if (const auto at = text.find('@'); at != std::string_view::npos) {
    if (!ParseScreenSize(text.substr(at + 1), setup.widthPx, setup.heightPx)) return std::nullopt;
    text = text.substr(0, at);
  }
  setup.scene = std::string(text);
  if (std::find(kSceneNames.begin(), kSceneNames.end(), setup.scene) == kSceneNames.end()) {
    return std::nullopt;
  }
  return setup;
}

VirtualBackend::VirtualBackend(VirtualScreenSetup setup) : setup_(std::move(setup)) {}

bool VirtualBackend::Open(std::string& error) {
  script_ = BuildScript(setup_);
  if (!script_) {
    error = "unknown virtual scene '" + setup_.scene + "'";
    return false;
  }
  frame_.Resize(setup_.widthPx, setup_.heightPx);
  nextFrame_ = 0;
  return true;
}

std::uint32_t VirtualBackend::WidthPx() const {
  return script_ ? setup_.widthPx : 0;
}

std::uint32_t VirtualBackend::HeightPx() const {
  return script_ ? setup_.heightPx : 0;
}

CaptureOutcome VirtualBackend::Capture(const stream::FrameRect& rect, std::uint8_t colourCode,
                                       bool fullPicture, std::span<std::uint8_t> out) {
  if (!script_) return {0, CaptureStatus::Failed};
  if (ended_.load() || (setup_.frameLimit != 0 && nextFrame_ >= setup_.frameLimit)) {
    return {0, CaptureStatus::Ended};
  }
  script_->Render(nextFrame_++, frame_);
  return CaptureFromImage(frame_, rect, colourCode, fullPicture, out);
}

const ScreenImage& VirtualBackend::LastFrame() {
  return frame_;
}

std::string VirtualBackend::Describe() const {
  std::string text = "virtual scene '" + setup_.scene + "' at " + std::to_string(setup_.widthPx) +
                     "x" + std::to_string(setup_.heightPx);
  if (setup_.frameLimit != 0)
    text += ", ending after " + std::to_string(setup_.frameLimit) + " frames";
  return text;
}

void VirtualBackend::End() {
  ended_.store(true);
}

}  // namespace showcast::projector
