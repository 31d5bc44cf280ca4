/*
 * Keeps one open capture backend behind a C interface and serialises calls to it with a mutex.
 * Opening a screen replaces the backend, a capture checks the request against its size and lets it
 * write straight into the caller's buffer, and closing destroys it. A capture before a successful
 * opening fails. Exceptions during opening and capture end as PROJECTOR_FAILED, so they do not
 * cross into C callers.
 */
#include "outside/projector/projector_api.h"

#include <dlfcn.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "outside/hooks/hooks_api.h"
#include "outside/projector/capture_backend.h"

namespace {

using showcast::projector::CaptureBackend;
using showcast::projector::CaptureStatus;

// Guards gBackend and is held for a whole opening or capture, so Close waits for a running capture
// instead of destroying the backend under it.
std::mutex gMutex;
std::unique_ptr<CaptureBackend> gBackend;

// Keeps the colour code of the length word: (3 << 8) + 8 = 776, and 776 & 0xFF = 8.
constexpr std::uint32_t kColourCodeMask = 0xFFu;

// The hook library is found by name rather than linked, so either library loads without the
// other; without it in the process a live virtual screen simply paints unreported.
showcast::projector::FrameChangeSink HookNoticeSink() {
  using PostFn = decltype(&PostVirtualFrameChange);
  const auto post = reinterpret_cast<PostFn>(dlsym(RTLD_DEFAULT, "PostVirtualFrameChange"));
  if (post == nullptr) return {};
  return [post](const showcast::projector::ScreenImage& previousFrame,
                const showcast::projector::ScreenImage& currentFrame) {
    // The hook receives a single size for both frames, so a previous frame of another size would
    // be read with the wrong bounds.
    if (previousFrame.widthPx != currentFrame.widthPx ||
        previousFrame.heightPx != currentFrame.heightPx) {
      return;
    }
    post(previousFrame.pixels.data(), currentFrame.pixels.data(), currentFrame.widthPx,
         currentFrame.heightPx);
  };
}

}  // namespace

extern "C" int Initialize(void) {
  try {
    // Called without gMutex, because InitializeScreen locks it and std::mutex is not recursive.
    return InitializeScreen(showcast::projector::ScreenNameFromEnvironment().c_str());
  } catch (...) {
    std::fprintf(stderr, "projector: screen set-up failed\n");
  }
  return PROJECTOR_FAILED;
}

extern "C" int InitializeScreen(const char* screenName) {
  if (screenName == nullptr) return PROJECTOR_FAILED;
  try {
    std::lock_guard lock(gMutex);
    // The old screen goes before the new one is built, so a failed opening leaves none open.
    gBackend.reset();
    auto choice = showcast::projector::MakeCaptureBackend(screenName, HookNoticeSink());
    std::string error = choice.error;
    if (choice.backend && choice.backend->Open(error)) {
      std::fprintf(stderr, "projector: capturing %s\n", choice.backend->Describe().c_str());
      gBackend = std::move(choice.backend);
      return PROJECTOR_OK;
    }
    std::fprintf(stderr, "projector: no screen to capture: %s\n", error.c_str());
  } catch (...) {
    std::fprintf(stderr, "projector: screen set-up failed\n");
  }
  return PROJECTOR_FAILED;
}

extern "C" int GetScreenPixel(int /*fullHeight*/, int left, int top, int right, int bottom,
                              uint32_t* length, uint8_t* out, int incremental) {
  if (length == nullptr || out == nullptr || (incremental != 0 && incremental != 1)) {
    return PROJECTOR_FAILED;
  }
  try {
    std::lock_guard lock(gMutex);
    if (!gBackend) return PROJECTOR_FAILED;
    const auto colourCode = static_cast<std::uint8_t>(*length & kColourCodeMask);
    const bool fullPicture = incremental == 0;
    // The signs are tested before the casts; left >= 0 and left < right make right positive. Right
    // is exclusive, so 1024 is valid on a screen 1024 wide.
    if (showcast::protocol::BytesPerPixel(colourCode) == 0 || left < 0 || top < 0 ||
        left >= right || top >= bottom || static_cast<std::uint32_t>(right) > gBackend->WidthPx() ||
        static_cast<std::uint32_t>(bottom) > gBackend->HeightPx()) {
      return PROJECTOR_FAILED;
    }
    // The screen is at most 65535 pixels each way, so the sides fit the frame's fields.
    const showcast::protocol::FrameRect rect{
        static_cast<std::uint16_t>(left), static_cast<std::uint16_t>(top),
        static_cast<std::uint16_t>(right), static_cast<std::uint16_t>(bottom)};
    // At three bytes a pixel 1024x768 takes 2359296 bytes and fits; 1280x1024 would take 3932160
    // and is refused.
    if (showcast::protocol::RawPictureBytes(colourCode, rect, fullPicture) >
        PROJECTOR_OUTPUT_BYTES) {
      return PROJECTOR_FAILED;
    }
    const auto outcome =
        gBackend->Capture(rect, colourCode, fullPicture, std::span(out, PROJECTOR_OUTPUT_BYTES));
    // On failure *length still holds the caller's request.
    if (outcome.status == CaptureStatus::Ok) *length = outcome.bytesWritten;
    return static_cast<int>(outcome.status);
  } catch (...) {
    return PROJECTOR_FAILED;
  }
}

extern "C" void Close(void) {
  std::lock_guard lock(gMutex);
  gBackend.reset();
}

extern "C" int GetScreenPixel_BmpRect(void) {
  return PROJECTOR_FAILED;
}
