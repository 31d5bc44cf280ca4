// The receiving side's picture of the client's screen, rebuilt frame by frame.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "gateway/client_frame_rules.h"
#include "protocol/bitmap_block.h"
#include "protocol/decode_error.h"
#include "protocol/frame_format.h"

namespace showcast::gateway {

class ScreenRebuilder {
 public:
  explicit ScreenRebuilder(std::uint8_t colourCode = 0) : colourCode_(colourCode) {}

  // Info and mode-change messages announce the colour code; the next picture must be full.
  void AnnounceColourCode(std::uint8_t colourCode);

  // Checks the frame completely before it changes anything: on an error the screen is as before.
  // With `rules`, a frame the client would not have sent is refused as well.
  protocol::DecodeError ApplyFrame(const protocol::FrameHeader& header,
                                   std::span<const std::uint8_t> payload,
                                   ClientFrameRules* rules = nullptr);

  bool HasPicture() const { return hasPicture_; }
  std::uint8_t ColourCode() const { return colourCode_; }
  std::uint32_t Width() const { return width_; }
  std::uint32_t Height() const { return height_; }
  // Pixels in the colour code's byte layout, bottom row first, rows without padding.
  std::span<const std::uint8_t> Pixels() const { return pixels_; }
  const protocol::Palette& Palette() const { return palette_; }
  // 8-bit red, green, blue per pixel, top row first, as image files want it.
  std::vector<std::uint8_t> ToRgb() const;

 private:
  protocol::DecodeError CheckRectangle(const protocol::FrameHeader& header) const;

  std::uint8_t colourCode_;
  bool hasPicture_ = false;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::vector<std::uint8_t> pixels_;
  std::vector<std::uint8_t> decoded_;
  protocol::Palette palette_{};
};

}  // namespace showcast::gateway
