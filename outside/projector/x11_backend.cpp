/*
 * Connects to an X server, checks that the root window uses the one pixel layout the code can read
 * directly, and turns rectangles of it into stream pictures. Capture has Grab fetch the pixels,
 * through the shared segment if Open could attach one and through a GetImage reply otherwise;
 * either way grabbed_ ends up pointing at them. The converter reads them there at once, while
 * LastFrame copies the same pixels into lastFrame_ only when asked. Open must succeed before
 * Capture, and the memory behind grabbed_ lasts only until the next grab or Disconnect.
 */
#include "outside/projector/x11_backend.h"

#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "outside/projector/pixel_convert.h"

namespace showcast::projector {
namespace {

constexpr int kReplyTimeoutMs = 5000;
constexpr std::uint32_t kBytesPerPixel = 4;
constexpr std::uint32_t kPixelMask = 0x00FFFFFFu;

// Waits at most kReplyTimeoutMs for the reply to request `sequence`, so a server that stops
// answering cannot hang the capturing thread; null on error, timeout or lost connection.
void* WaitForReply(xcb_connection_t* connection, unsigned int sequence) {
  xcb_flush(connection);
  // The deadline is fixed once, so wake-ups for other X traffic or an interrupted poll shorten the
  // remaining wait instead of restarting it.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplyTimeoutMs);
  for (;;) {
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    // Nonzero means the request is finished, with a reply or an error; on an error reply stays
    // null. The caller owns the reply and must free it.
    if (xcb_poll_for_reply(connection, sequence, &reply, &error) != 0) {
      std::free(error);
      return reply;
    }
    if (xcb_connection_has_error(connection) != 0) return nullptr;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return nullptr;
    pollfd fd{xcb_get_file_descriptor(connection), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(left.count()));
  }
}

}  // namespace

X11Backend::X11Backend(std::string display, bool useShm)
    : display_(std::move(display)), wantShm_(useShm) {}

X11Backend::~X11Backend() {
  Disconnect();
}

bool X11Backend::Open(std::string& error) {
  Disconnect();
  int screenNumber = 0;
  // xcb_connect does not return null on failure; it returns a connection in an error state that
  // still has to be disconnected.
  connection_ = xcb_connect(display_.empty() ? nullptr : display_.c_str(), &screenNumber);
  if (xcb_connection_has_error(connection_) != 0) {
    error = "cannot connect to X display '" + display_ + "'";
    Disconnect();
    return false;
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
  // A display such as ":0.1" sets screenNumber to 1, so the iterator moves one step; rem reaches 0
  // when the list is too short.
  for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem == 0) {
    error = "X display has no screen " + std::to_string(screenNumber);
    Disconnect();
    return false;
  }
  screen_ = screens.data;
  if (!CheckPixelFormat(error)) {
    Disconnect();
    return false;
  }
  // The size must be known before AttachShm, which allocates the segment from it.
  widthPx_ = screen_->width_in_pixels;
  heightPx_ = screen_->height_in_pixels;
  if (!wantShm_) {
    shmFallbackReason_ = "shared memory switched off";
  } else if (!AttachShm(shmFallbackReason_)) {
    DetachShm();
  }
  lastFrame_.Resize(widthPx_, heightPx_);
  // Areas that no capture has covered yet read as black.
  std::fill(lastFrame_.pixels.begin(), lastFrame_.pixels.end(), 0u);
  return true;
}

// Accepts only a layout in which a grabbed pixel is one 32-bit word with red, green and blue in
// its low 24 bits. It reads screen_, so Open sets that first.
bool X11Backend::CheckPixelFormat(std::string& error) const {
  const xcb_setup_t* setup = xcb_get_setup(connection_);
  if (screen_->root_depth != 24) {
    error = "root window depth " + std::to_string(screen_->root_depth) + " (only 24 is supported)";
    return false;
  }
  if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) {
    error = "X server sends pixels most significant byte first";
    return false;
  }
  bool thirtyTwoBits = false;
  // With 32 bits per pixel and 32-bit padding, rows have no gaps: 5 pixels take exactly 20 bytes.
  // The grabs and LastFrame rely on this when they use the width as the stride.
  for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem > 0; xcb_format_next(&f)) {
    if (f.data->depth == 24)
      thirtyTwoBits = f.data->bits_per_pixel == 32 && f.data->scanline_pad == 32;
  }
  if (!thirtyTwoBits) {
    error = "depth 24 is not stored as 32 bits per pixel";
    return false;
  }
  // Visuals are listed per depth, so every depth is searched until the root window's own visual id
  // turns up; that visual alone decides.
  for (auto d = xcb_screen_allowed_depths_iterator(screen_); d.rem > 0; xcb_depth_next(&d)) {
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v)) {
      if (v.data->visual_id != screen_->root_visual) continue;
      if (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && v.data->red_mask == 0xFF0000u &&
          v.data->green_mask == 0x00FF00u && v.data->blue_mask == 0x0000FFu) {
        return true;
      }
      error = "root visual is not 8-8-8 true colour";
      return false;
    }
  }
  error = "root visual not found";
  return false;
}

bool X11Backend::AttachShm(std::string& reason) {
  const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection_, &xcb_shm_id);
  if (extension == nullptr || extension->present == 0) {
    reason = "X server lacks MIT-SHM";
    return false;
  }
  // Sized for the whole screen, so each rectangle Capture accepts fits from offset 0. A 1920 by
  // 1080 screen needs 8,294,400 bytes.
  const std::size_t bytes = std::size_t{widthPx_} * heightPx_ * kBytesPerPixel;
  const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (id < 0) {
    reason = std::string("shmget: ") + std::strerror(errno);
    return false;
  }
  void* address = shmat(id, nullptr, 0);
  if (address == reinterpret_cast<void*>(-1)) {
    reason = std::string("shmat: ") + std::strerror(errno);
    shmctl(id, IPC_RMID, nullptr);
    return false;
  }
  shmSegment_ = xcb_generate_id(connection_);
  // The checked request waits for the server's answer, so the server has attached or refused
  // before the id is removed. The final 0 asks for write access, which the server needs to store
  // images.
  xcb_generic_error_t* attachError = xcb_request_check(
      connection_,
      xcb_shm_attach_checked(connection_, shmSegment_, static_cast<std::uint32_t>(id), 0));
  // Once both sides are attached, removal only takes effect when the last one detaches, so the
  // segment cannot outlive a crash of either process.
  shmctl(id, IPC_RMID, nullptr);
  if (attachError != nullptr || xcb_connection_has_error(connection_) != 0) {
    std::free(attachError);
    shmdt(address);
    reason = "X server cannot attach the shared segment";
    return false;
  }
  // Set last, because a non-null address is what makes UsingShm true.
  shmAddress_ = address;
  return true;
}

void X11Backend::DetachShm() {
  if (shmAddress_ == nullptr) return;
  if (connection_ != nullptr && xcb_connection_has_error(connection_) == 0) {
    xcb_shm_detach(connection_, shmSegment_);
    xcb_flush(connection_);
  }
  // A pointer into the segment would dangle after shmdt; one into a plain reply stays valid and is
  // kept.
  if (grabbed_ == shmAddress_) grabbed_ = nullptr;
  shmdt(shmAddress_);
  shmAddress_ = nullptr;
}

// Can be called repeatedly and on a half-opened object. The segment goes first because detaching
// it needs the connection, and screen_ is cleared because it points into setup data that
// xcb_disconnect frees.
void X11Backend::Disconnect() {
  DetachShm();
  plainReply_.reset();
  grabbed_ = nullptr;
  if (connection_ != nullptr) xcb_disconnect(connection_);
  connection_ = nullptr;
  screen_ = nullptr;
  widthPx_ = 0;
  heightPx_ = 0;
}

std::uint32_t X11Backend::WidthPx() const {
  return widthPx_;
}

std::uint32_t X11Backend::HeightPx() const {
  return heightPx_;
}

bool X11Backend::GrabShm(const protocol::FrameRect& rect) {
  const xcb_shm_get_image_cookie_t cookie = xcb_shm_get_image(
      connection_, screen_->root, static_cast<std::int16_t>(rect.left),
      static_cast<std::int16_t>(rect.top), static_cast<std::uint16_t>(rect.Width()),
      static_cast<std::uint16_t>(rect.Height()), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, shmSegment_, 0);
  // The server fills the segment before it replies, so the pixels may be read only once the reply
  // has arrived.
  auto* reply = static_cast<xcb_shm_get_image_reply_t*>(WaitForReply(connection_, cookie.sequence));
  const bool ok = reply != nullptr && reply->depth == 24 &&
                  reply->size >= rect.Width() * rect.Height() * kBytesPerPixel;
  std::free(reply);
  if (ok) grabbed_ = static_cast<const std::uint32_t*>(shmAddress_);
  return ok;
}

bool X11Backend::GrabPlain(const protocol::FrameRect& rect) {
  const xcb_get_image_cookie_t cookie = xcb_get_image(
      connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen_->root, static_cast<std::int16_t>(rect.left),
      static_cast<std::int16_t>(rect.top), static_cast<std::uint16_t>(rect.Width()),
      static_cast<std::uint16_t>(rect.Height()), ~0u);
  // This frees the previous reply, which grabbed_ may still point into; if the new grab fails,
  // Capture clears that pointer.
  plainReply_.reset(
      static_cast<xcb_get_image_reply_t*>(WaitForReply(connection_, cookie.sequence)));
  const bool ok = plainReply_ != nullptr && plainReply_->depth == 24 &&
                  static_cast<std::uint32_t>(xcb_get_image_data_length(plainReply_.get())) >=
                      rect.Width() * rect.Height() * kBytesPerPixel;
  if (!ok) {
    plainReply_.reset();
    return false;
  }
  // Reply data sits 32 bytes into the reply, so it is aligned for 32-bit pixels.
  grabbed_ = reinterpret_cast<const std::uint32_t*>(
      static_cast<const void*>(xcb_get_image_data(plainReply_.get())));
  return true;
}

bool X11Backend::Grab(const protocol::FrameRect& rect) {
  if (UsingShm()) {
    if (GrabShm(rect)) return true;
    if (xcb_connection_has_error(connection_) != 0) return false;
    // Detaching makes UsingShm false, so later grabs go straight to GetImage until the next Open.
    // When the server merely stays silent, this call can wait 5000 ms for each of the two
    // attempts.
    DetachShm();
    shmFallbackReason_ = "ShmGetImage failed";
    std::fprintf(stderr, "projector: MIT-SHM capture failed, using GetImage from now on\n");
  }
  return GrabPlain(rect);
}

CaptureOutcome X11Backend::Capture(const protocol::FrameRect& rect, std::uint8_t colourCode,
                                   bool fullPicture, std::span<std::uint8_t> out) {
  if (connection_ == nullptr) return {0, CaptureStatus::Failed};
  if (xcb_connection_has_error(connection_) != 0) return {0, CaptureStatus::Ended};
  // A colour code with zero bytes per pixel is rejected before its picture size is computed. The
  // bounds checks also keep the grab inside the shared segment and LastFrame's copy inside
  // lastFrame_.
  if (protocol::BytesPerPixel(colourCode) == 0 || rect.Width() == 0 || rect.Height() == 0 ||
      rect.right > widthPx_ || rect.bottom > heightPx_ ||
      protocol::RawPictureBytes(colourCode, rect, fullPicture) > out.size()) {
    return {0, CaptureStatus::Failed};
  }
  if (!Grab(rect)) {
    grabbed_ = nullptr;
    return {0, xcb_connection_has_error(connection_) != 0 ? CaptureStatus::Ended
                                                          : CaptureStatus::Failed};
  }
  // Recorded before the conversion, so LastFrame can use the grabbed pixels even if converting
  // them fails.
  grabbedRect_ = rect;
  lastFrameStale_ = true;
  const std::uint32_t width = rect.Width();
  const std::uint32_t height = rect.Height();
  // The grabbed memory starts at the rectangle's own corner, so the converter gets coordinates
  // from 0: a 200 by 100 grab taken at (100, 50) is passed as 0, 0, 200, 100.
  const PixelView view{grabbed_, width, width, height};
  const protocol::FrameRect whole{0, 0, static_cast<std::uint16_t>(width),
                                  static_cast<std::uint16_t>(height)};
  const ConvertResult converted = WriteStreamPicture(view, whole, colourCode, fullPicture, out);
  if (converted.error != ConvertError::None) return {0, CaptureStatus::Failed};
  return {converted.bytesWritten, CaptureStatus::Ok};
}

// Merges the latest grab into the full-screen image and keeps what earlier calls copied elsewhere.
// The copy happens once per grab; after a failed grab the image is returned as it was.
const ScreenImage& X11Backend::LastFrame() {
  if (lastFrameStale_ && grabbed_ != nullptr) {
    const std::uint32_t width = grabbedRect_.Width();
    for (std::uint32_t row = 0; row < grabbedRect_.Height(); ++row) {
      const std::uint32_t* src = grabbed_ + std::size_t{row} * width;
      // For a 1920-wide screen and a grab at left 100, top 50, row 2 starts at pixel 52 * 1920 +
      // 100 = 99940.
      std::uint32_t* dst = lastFrame_.pixels.data() +
                           std::size_t{grabbedRect_.top + row} * lastFrame_.widthPx +
                           grabbedRect_.left;
      // The top byte of a depth 24 pixel carries no colour, so it is cleared to keep equal colours
      // equal.
      for (std::uint32_t x = 0; x < width; ++x) dst[x] = src[x] & kPixelMask;
    }
  }
  lastFrameStale_ = false;
  return lastFrame_;
}

std::string X11Backend::Describe() const {
  // getenv returns null when DISPLAY is unset, and a std::string must not be built from null.
  const char* display = display_.empty() ? std::getenv("DISPLAY") : display_.c_str();
  std::string text = "X11 display '" + std::string(display != nullptr ? display : "") + "' " +
                     std::to_string(widthPx_) + "x" + std::to_string(heightPx_);
  if (UsingShm()) return text + " via MIT-SHM";
  return text + " via GetImage (" + shmFallbackReason_ + ")";
}

}  // namespace showcast::projector
