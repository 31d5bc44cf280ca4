/*
 * Plays a virtual scene as a capture source, set up from text such as "typing@800x600,live=50".
 * Open() turns the setup into a script and has to succeed before Capture() can give a picture.
 * Without a live interval, Capture() itself renders the next frame into frame_; live, a painter
 * thread renders into painted_ and Capture() copies the newest frame across. paintMutex_ guards
 * that handover, while stopMutex_ and stopWake_ let a stop cut the painter's wait short.
 */
#include "outside/projector/virtual_backend.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <memory>
#include <utility>

#include "outside/projector/image_backend.h"

namespace showcast::projector {
namespace {

// Has to match the branches of BuildScript(): a name added only here would pass parsing and then
// fail in Open().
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
    // The line has 30 characters, so it is complete from frame 30 and rests for the last 10 of the
    // 40 frames.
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

// Takes plain decimal digits only. The ptr == end test refuses "12x", and 4294967296 fails as out
// of range. `value` may already be changed when "12x" is refused, so callers parse into a local.
bool ParseUint(std::string_view text, std::uint32_t& value) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return !text.empty() && ec == std::errc{} && ptr == end;
}

// Reads one "name=value" option into `setup`; false for an unknown, repeated or bad one.
bool ParseOption(std::string_view option, VirtualScreenSetup& setup) {
  constexpr std::string_view kFrames = "frames=";
  constexpr std::string_view kLive = "live=";
  std::uint32_t value = 0;
  if (option.starts_with(kFrames)) {
    // Zero is refused as a value, so a nonzero field can only mean that the option was already
    // given.
    if (setup.frameLimit != 0 || !ParseUint(option.substr(kFrames.size()), value) || value == 0)
      return false;
    setup.frameLimit = value;
    return true;
  }
  if (option.starts_with(kLive)) {
    if (setup.liveIntervalMs != 0 || !ParseUint(option.substr(kLive.size()), value) || value == 0 ||
        value > kMaxLiveIntervalMs) {
      return false;
    }
    setup.liveIntervalMs = value;
    return true;
  }
  return false;
}

// An empty piece counts as a bad option, so "frames=5," fails on what follows its comma.
bool ParseOptions(std::string_view options, VirtualScreenSetup& setup) {
  for (;;) {
    const auto comma = options.find(',');
    if (!ParseOption(options.substr(0, comma), setup)) return false;
    if (comma == std::string_view::npos) return true;
    options = options.substr(comma + 1);
  }
}

}  // namespace

std::optional<VirtualScreenSetup> ParseVirtualScreen(std::string_view text) {
  VirtualScreenSetup setup;
  const auto comma = text.find(',');
  std::string_view options = comma == std::string_view::npos ? "" : text.substr(comma + 1);
  if (comma != std::string_view::npos) {
    // The options are cut off before the search for '@', so a size is only recognised ahead of the
    // first comma.
    text = text.substr(0, comma);
    if (!ParseOptions(options, setup)) return std::nullopt;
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

VirtualBackend::VirtualBackend(VirtualScreenSetup setup, FrameChangeSink onFrameChange)
    : setup_(std::move(setup)), onFrameChange_(std::move(onFrameChange)) {}

// The painter uses this object's members, and destroying a thread that is still joinable would
// terminate the program.
VirtualBackend::~VirtualBackend() {
  StopPainting();
}

bool VirtualBackend::Open(std::string& error) {
  // On a second Open() the old painter must be gone before the script it renders from is replaced.
  StopPainting();
  script_ = BuildScript(setup_);
  if (!script_) {
    error = "unknown virtual scene '" + setup_.scene + "'";
    return false;
  }
  frame_.Resize(setup_.widthPx, setup_.heightPx);
  nextFrame_ = 0;
  // A new painter counts from 0 again; a leftover index could match it and leave the freshly
  // resized frame_ without its copy.
  capturedIndex_.reset();
  if (Live()) StartPainting();
  return true;
}

std::uint32_t VirtualBackend::WidthPx() const {
  return script_ ? setup_.widthPx : 0;
}

std::uint32_t VirtualBackend::HeightPx() const {
  return script_ ? setup_.heightPx : 0;
}

CaptureOutcome VirtualBackend::Capture(const protocol::FrameRect& rect, std::uint8_t colourCode,
                                       bool fullPicture, std::span<std::uint8_t> out) {
  if (!script_) return {0, CaptureStatus::Failed};
  if (ended_.load()) return {0, CaptureStatus::Ended};
  if (Live()) {
    TakePaintedFrame();
  } else {
    // With a limit of 3, captures get frames 0, 1 and 2, and the fourth reports Ended.
    if (setup_.frameLimit != 0 && nextFrame_ >= setup_.frameLimit) {
      return {0, CaptureStatus::Ended};
    }
    // The index moves on with each capture whatever `rect` covers, so two bands captured in turn
    // come from two different frames.
    script_->Render(nextFrame_++, frame_);
  }
  return CaptureFromImage(frame_, rect, colourCode, fullPicture, out);
}

const ScreenImage& VirtualBackend::LastFrame() {
  return frame_;
}

std::string VirtualBackend::Describe() const {
  std::string text = "virtual scene '" + setup_.scene + "' at " + std::to_string(setup_.widthPx) +
                     "x" + std::to_string(setup_.heightPx);
  if (Live()) text += ", a new frame every " + std::to_string(setup_.liveIntervalMs) + " ms";
  if (setup_.frameLimit != 0) {
    text += Live() ? ", still after " : ", ending after ";
    text += std::to_string(setup_.frameLimit) + " frames";
  }
  return text;
}

// Does not join, so the painting thread may call it too. The flag is set under stopMutex_ so that
// the painter cannot miss the wake-up between testing it and going to sleep.
void VirtualBackend::End() {
  ended_.store(true);
  {
    std::lock_guard lock(stopMutex_);
    stopPainting_.store(true);
  }
  stopWake_.notify_all();
}

void VirtualBackend::StartPainting() {
  {
    std::lock_guard lock(paintMutex_);
    painted_.Resize(setup_.widthPx, setup_.heightPx);
    // Frame 0 is painted before the thread starts, so a capture straight after Open() finds a
    // picture.
    script_->Render(0, painted_);
    paintedIndex_ = 0;
  }
  stopPainting_.store(false);
  painter_ = std::thread([this] { PaintLoop(); });
}

void VirtualBackend::StopPainting() {
  {
    std::lock_guard lock(stopMutex_);
    stopPainting_.store(true);
  }
  stopWake_.notify_all();
  if (painter_.joinable()) painter_.join();
}

// Frames are painted off to the side and swapped in, so the lock is held only for the swap and
// the previous frame is at hand to tell the listener which rows changed.
void VirtualBackend::PaintLoop() {
  ScreenImage back;
  back.Resize(setup_.widthPx, setup_.heightPx);
  // Starts at 1 because StartPainting() painted frame 0. A limit of 5 paints 1 to 4 here, then the
  // thread finishes and the last picture stays.
  for (std::uint32_t index = 1; setup_.frameLimit == 0 || index < setup_.frameLimit; ++index) {
    if (!WaitFrameInterval()) return;
    script_->Render(index, back);
    {
      std::lock_guard lock(paintMutex_);
      std::swap(back, painted_);
      paintedIndex_ = index;
    }
    // Only this thread writes painted_, so reading it unlocked here races with nothing.
    if (onFrameChange_) onFrameChange_(back, painted_);
  }
}

// The predicate keeps a spurious wake-up from shortening the wait. The interval starts after
// painting and notifying, so the real period is longer by that time.
bool VirtualBackend::WaitFrameInterval() {
  std::unique_lock lock(stopMutex_);
  return !stopWake_.wait_for(lock, std::chrono::milliseconds(setup_.liveIntervalMs),
                             [this] { return stopPainting_.load(); });
}

void VirtualBackend::TakePaintedFrame() {
  std::lock_guard lock(paintMutex_);
  // An empty capturedIndex_ equals no index, so the first capture after Open() copies.
  if (capturedIndex_ == paintedIndex_) return;
  frame_ = painted_;
  capturedIndex_ = paintedIndex_;
}

}  // namespace showcast::projector
