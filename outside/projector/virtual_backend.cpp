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

std::optional<PresentationScript> BuildScript(const VirtualScreenSpec& spec) {
  if (spec.scene == "demo")
    return MakeDemoPresentation(spec.widthPx, spec.heightPx, kVirtualSceneSeed);
  PresentationScript script(spec.widthPx, spec.heightPx);
  if (spec.scene == "static") {
    script.Append(std::make_unique<StaticSlideScene>(SceneSlide("Static slide")), 1);
  } else if (spec.scene == "typing") {
    script.Append(
        std::make_unique<TypingLineScene>(SceneSlide("Typing"), "A line typed one key per frame"),
        kTypingFrames);
  } else if (spec.scene == "moving") {
    script.Append(std::make_unique<MovingBoxScene>(SceneSlide("Moving window"), kVirtualSceneSeed),
                  kMovingFrames);
  } else if (spec.scene == "video") {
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

std::optional<VirtualScreenSpec> ParseVirtualSpec(std::string_view text) {
  VirtualScreenSpec spec;
  if (const auto comma = text.find(','); comma != std::string_view::npos) {
    constexpr std::string_view kFrames = "frames=";
    const std::string_view option = text.substr(comma + 1);
    if (!option.starts_with(kFrames) ||
        !ParseUint(option.substr(kFrames.size()), spec.frameLimit) || spec.frameLimit == 0) {
      return std::nullopt;
    }
    text = text.substr(0, comma);
  }
  if (const auto at = text.find('@'); at != std::string_view::npos) {
    if (!ParseScreenSize(text.substr(at + 1), spec.widthPx, spec.heightPx)) return std::nullopt;
    text = text.substr(0, at);
  }
  spec.scene = std::string(text);
  if (std::find(kSceneNames.begin(), kSceneNames.end(), spec.scene) == kSceneNames.end()) {
    return std::nullopt;
  }
  return spec;
}

VirtualBackend::VirtualBackend(VirtualScreenSpec spec) : spec_(std::move(spec)) {}

bool VirtualBackend::Open(std::string& error) {
  script_ = BuildScript(spec_);
  if (!script_) {
    error = "unknown virtual scene '" + spec_.scene + "'";
    return false;
  }
  frame_.Resize(spec_.widthPx, spec_.heightPx);
  nextFrame_ = 0;
  return true;
}

std::uint32_t VirtualBackend::WidthPx() const {
  return script_ ? spec_.widthPx : 0;
}

std::uint32_t VirtualBackend::HeightPx() const {
  return script_ ? spec_.heightPx : 0;
}

CaptureOutcome VirtualBackend::Capture(const stream::FrameRect& rect, std::uint8_t colourCode,
                                       bool fullPicture, std::span<std::uint8_t> out) {
  if (!script_) return {0, CaptureStatus::Failed};
  if (ended_.load() || (spec_.frameLimit != 0 && nextFrame_ >= spec_.frameLimit)) {
    return {0, CaptureStatus::Ended};
  }
  script_->Render(nextFrame_++, frame_);
  return CaptureFromImage(frame_, rect, colourCode, fullPicture, out);
}

const ScreenImage& VirtualBackend::LastFrame() {
  return frame_;
}

std::string VirtualBackend::Describe() const {
  std::string text = "virtual scene '" + spec_.scene + "' at " + std::to_string(spec_.widthPx) +
                     "x" + std::to_string(spec_.heightPx);
  if (spec_.frameLimit != 0)
    text += ", ending after " + std::to_string(spec_.frameLimit) + " frames";
  return text;
}

void VirtualBackend::End() {
  ended_.store(true);
}

}  // namespace showcast::projector
