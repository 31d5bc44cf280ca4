/*
 * Rebuilds a screen from full pictures, which replace it, and deltas, which are XORed into a
 * rectangle of it. ApplyFrame checks the header, unpacks the payload if it is not raw, lets the
 * optional rules judge the result and only then touches the pixels. Pixels stay in the layout of
 * the announced colour code, bottom row first, until ToRgb converts them. Announcing a colour code
 * must come before the frames that use it, and a full picture before the first delta.
 */
#include "gateway/screen_rebuilder.h"

#include <cstddef>
#include <cstring>

#include "protocol/little_endian.h"
#include "protocol/pixel_layout.h"
#include "protocol/token_decode.h"

namespace showcast::gateway {

using protocol::FrameHeader;
using protocol::kBitmapBlockBytes;

void ScreenRebuilder::AnnounceColourCode(std::uint8_t colourCode) {
  colourCode_ = colourCode;
  // Size and pixels stay in place, but they are in the old layout; clearing the flag keeps deltas
  // and ToRgb away from them until a full picture arrives.
  hasPicture_ = false;
}

// The edges are half-open: right and bottom lie one past the last pixel, so left 0 and right 1 is
// one column, and equal edges are empty.
protocol::DecodeError ScreenRebuilder::CheckRectangle(const FrameHeader& header) const {
  const protocol::FrameRect& r = header.rect;
  if (r.left > r.right || r.top > r.bottom) return protocol::DecodeError::InvertedRectangle;
  if (r.left == r.right || r.top == r.bottom) return protocol::DecodeError::EmptyRectangle;
  if (!header.IsDelta()) {
    // A full picture defines the screen's size, so it has to start at the origin; its right and
    // bottom become width and height.
    return r.left == 0 && r.top == 0 ? protocol::DecodeError::None
                                     : protocol::DecodeError::FullPictureNotWholeScreen;
  }
  if (!hasPicture_) return protocol::DecodeError::DeltaBeforeFullPicture;
  // Left and top need no check of their own, being smaller than right and bottom by now.
  // ApplyFrame relies on this to stay inside pixels_.
  if (r.right > width_ || r.bottom > height_) return protocol::DecodeError::RectangleOutsideScreen;
  return protocol::DecodeError::None;
}

protocol::DecodeError ScreenRebuilder::ApplyFrame(const FrameHeader& header,
                                                  std::span<const std::uint8_t> payload,
                                                  ClientFrameRules* rules) {
  const int bytesPerPixel = protocol::BytesPerPixel(colourCode_);
  if (bytesPerPixel == 0) return protocol::DecodeError::UnsupportedColourCode;
  if (const protocol::DecodeError error = CheckRectangle(header);
      error != protocol::DecodeError::None)
    return error;

  const bool full = !header.IsDelta();
  const std::uint32_t expected = protocol::RawPictureBytes(colourCode_, header.rect, full);
  // Has to come before decoded_ is resized, as the expected size derives from the rectangle the
  // client sent.
  if (expected > protocol::kMaxPayloadBytes) return protocol::DecodeError::PictureTooLarge;

  std::span<const std::uint8_t> picture = payload;
  if (header.IsRaw()) {
    if (payload.size() != expected) return protocol::DecodeError::RawLengthMismatch;
  } else {
    // Tokens are unpacked into a separate buffer, so a decode error halfway leaves pixels_
    // untouched. Being a member, the buffer keeps its memory from frame to frame.
    decoded_.resize(expected);
    if (const protocol::DecodeError error =
            protocol::DecodeTokens(payload, decoded_, bytesPerPixel);
        error != protocol::DecodeError::None) {
      return error;
    }
    picture = decoded_;
  }

  if (rules != nullptr) {
    // For a full picture width_ still holds the previous screen's width, so the new one is taken
    // from the header.
    const std::uint32_t screenWidth = full ? header.rect.Width() : width_;
    if (const protocol::DecodeError error =
            rules->Check(header, payload, picture, screenWidth, colourCode_);
        error != protocol::DecodeError::None) {
      return error;
    }
  }

  const std::uint32_t width = header.rect.Width();
  const std::uint32_t height = header.rect.Height();
  if (full && colourCode_ == static_cast<std::uint8_t>(protocol::ColourCode::Palette8)) {
    // A full palette picture starts with a bitmap block carrying its own size and the palette. The
    // size must agree with the header before the palette is taken over; deltas carry no block and
    // go on using this palette.
    const auto block = protocol::ReadBitmapBlock(picture.first<kBitmapBlockBytes>());
    if (block.width != static_cast<std::int32_t>(width) ||
        block.height != static_cast<std::int32_t>(height)) {
      return protocol::DecodeError::BitmapBlockMismatch;
    }
    palette_ = block.palette;
    picture = picture.subspan(kBitmapBlockBytes);
  }

  if (full) {
    width_ = width;
    height_ = height;
    // The bytes are copied because `picture` only views the caller's payload or decoded_, which
    // the next compressed frame overwrites.
    pixels_.assign(picture.begin(), picture.end());
    hasPicture_ = true;
    return protocol::DecodeError::None;
  }
  // The picture's first row is the rectangle's bottom row; the screen is stored bottom-up too.
  const auto pixelBytes = static_cast<std::size_t>(bytesPerPixel);
  const std::size_t rowBytes = width * pixelBytes;
  const std::size_t screenRowBytes = width_ * pixelBytes;
  // Screen row y is stored at height_ - 1 - y. On a screen 10 high, a rectangle from top 1 to
  // bottom 4 starts at stored row 6 and ends at row 8, which is y = 1.
  std::size_t screenRow = height_ - header.rect.bottom;
  for (std::size_t row = 0; row < height; ++row, ++screenRow) {
    std::uint8_t* dst = pixels_.data() + screenRow * screenRowBytes + header.rect.left * pixelBytes;
    const std::uint8_t* src = picture.data() + row * rowBytes;
    // A delta holds the XOR of old and new bytes: 0 leaves a byte alone, and 0x03 turns 0x12 into
    // 0x11. With a palette this works on the indices, not on the colours.
    for (std::size_t i = 0; i < rowBytes; ++i) dst[i] ^= src[i];
  }
  return protocol::DecodeError::None;
}

std::vector<std::uint8_t> ScreenRebuilder::ToRgb() const {
  std::vector<std::uint8_t> rgb(std::size_t{width_} * height_ * 3);
  const auto bytesPerPixel = static_cast<std::size_t>(protocol::BytesPerPixel(colourCode_));
  // Without a valid picture the result is black in the last known size, or empty if there never
  // was a picture.
  if (!hasPicture_ || bytesPerPixel == 0) return rgb;
  std::uint8_t* out = rgb.data();
  for (std::size_t y = 0; y < height_; ++y) {
    // Reads the stored rows from the last to the first, which turns the bottom-up picture top row
    // first.
    const std::uint8_t* src = pixels_.data() + (height_ - 1 - y) * width_ * bytesPerPixel;
    for (std::size_t x = 0; x < width_; ++x, src += bytesPerPixel, out += 3) {
      protocol::Rgb c;
      switch (bytesPerPixel) {
        case 1:
          c = palette_[src[0]];
          break;
        case 2:
          c = protocol::UnpackRgb565(protocol::LoadLe16(src));
          break;
        default:
          c = {src[protocol::kRgb24Red], src[protocol::kRgb24Green], src[protocol::kRgb24Blue]};
          break;
      }
      out[0] = c.r;
      out[1] = c.g;
      out[2] = c.b;
    }
  }
  return rgb;
}

}  // namespace showcast::gateway
