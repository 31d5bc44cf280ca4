// The X server's root window, grabbed through MIT-SHM when the server offers it and with plain
// GetImage otherwise. Only the common 24-bit true-colour layout (32 bits per pixel, BGRX in
// memory) is accepted, which lets pictures be converted straight from the grabbed memory.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "outside/projector/capture_backend.h"

namespace showcast::projector {

class X11Backend final : public CaptureBackend {
 public:
  // Connects to `display` (the DISPLAY variable when empty); `useShm` false skips MIT-SHM.
  X11Backend(std::string display, bool useShm);
  ~X11Backend() override;
  X11Backend(const X11Backend&) = delete;
  X11Backend& operator=(const X11Backend&) = delete;

  bool Open(std::string& error) override;
  std::uint32_t WidthPx() const override;
  std::uint32_t HeightPx() const override;
  // Ended when the connection to the X server is lost; Failed for any other error.
  CaptureOutcome Capture(const protocol::FrameRect& rect, std::uint8_t colourCode, bool fullPicture,
                         std::span<std::uint8_t> out) override;
  const ScreenImage& LastFrame() override;
  std::string Describe() const override;

  // True while grabs go through a shared memory segment.
  bool UsingShm() const { return shmAddress_ != nullptr; }

 private:
  bool CheckPixelFormat(std::string& error) const;
  bool AttachShm(std::string& reason);
  void DetachShm();
  // Fetches rect into memory and points grabbed_ at it; false on any X error.
  bool Grab(const protocol::FrameRect& rect);
  bool GrabShm(const protocol::FrameRect& rect);
  bool GrabPlain(const protocol::FrameRect& rect);
  void Disconnect();

  std::string display_;
  bool wantShm_;
  xcb_connection_t* connection_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
  std::uint32_t widthPx_ = 0;
  std::uint32_t heightPx_ = 0;
  std::uint32_t shmSegment_ = 0;
  void* shmAddress_ = nullptr;
  std::string shmFallbackReason_;
  struct FreeReply {
    void operator()(xcb_get_image_reply_t* reply) const { std::free(reply); }
  };
  std::unique_ptr<xcb_get_image_reply_t, FreeReply> plainReply_;
  const std::uint32_t* grabbed_ = nullptr;  // the last grab, rect-sized rows without padding
  protocol::FrameRect grabbedRect_{};
  bool lastFrameStale_ = false;
  ScreenImage lastFrame_;
};

}  // namespace showcast::projector
