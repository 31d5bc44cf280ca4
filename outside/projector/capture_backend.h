// Where screen pictures come from: the X server, a synthetic scene or a folder of slides. The C
// library and in-process code such as the pipeline drive the same backends through this interface.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "outside/projector/screen_image.h"
#include "protocol/frame_format.h"

namespace showcast::projector {

enum class CaptureStatus {
  Ok = 0,
  Failed = 1,  // this capture failed; reopening the backend may help
  Ended = 3,   // the screen is gone for good: stop capturing
};

struct CaptureOutcome {
  std::uint32_t bytesWritten = 0;
  CaptureStatus status = CaptureStatus::Failed;
};

class CaptureBackend {
 public:
  virtual ~CaptureBackend() = default;
  // Connects to or prepares the screen; false with the reason in `error` when it cannot be used.
  virtual bool Open(std::string& error) = 0;
  // Screen width in device pixels; 0 before a successful Open.
  virtual std::uint32_t WidthPx() const = 0;
  // Screen height in device pixels; 0 before a successful Open.
  virtual std::uint32_t HeightPx() const = 0;
  // Grabs `rect` (right and bottom exclusive) and writes it into `out` as WriteStreamPicture
  // does; an invalid rectangle, colour code or too small `out` fails without writing.
  virtual CaptureOutcome Capture(const protocol::FrameRect& rect, std::uint8_t colourCode,
                                 bool fullPicture, std::span<std::uint8_t> out) = 0;
  // The screen as of the last capture, screen-sized. A backend that grabs only the rectangle keeps
  // the rest as earlier captures left it, black where nothing was captured yet.
  virtual const ScreenImage& LastFrame() = 0;
  // One line saying which screen and which capture method are in use, for the log.
  virtual std::string Describe() const = 0;
};

// Told, on the painting thread, each time a screen that paints on its own clock shows a new frame;
// both frames are screen-sized and stay valid only during the call.
using FrameChangeSink =
    std::function<void(const ScreenImage& previousFrame, const ScreenImage& currentFrame)>;

struct BackendChoice {
  std::unique_ptr<CaptureBackend> backend;  // null when the screen name is not understood
  std::string error;
};

// Builds (without opening) the backend a screen name names: "x11",
// "virtual:SCENE[@WxH][,frames=N][,live=MS]" or "slides:DIR[@WxH]". onFrameChange hears every
// frame a live virtual screen paints; other screens never call it.
BackendChoice MakeCaptureBackend(std::string_view screenName, FrameChangeSink onFrameChange = {});

// The screen name from SHOWCAST_SCREEN, else "x11" when DISPLAY is set, else empty.
std::string ScreenNameFromEnvironment();

// Parses "WxH" with both sizes between 1 and 65535.
bool ParseScreenSize(std::string_view text, std::uint32_t& widthPx, std::uint32_t& heightPx);

}  // namespace showcast::projector
