// Turns captured pictures into frames as the capture and send steps do: full picture or delta
// against the reference, header, then run-length encoding.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "protocol/frame_format.h"
#include "protocol/run_encode.h"

namespace showcast::stream {

struct BuiltFrame {
  bool hasData = false;                 // false: send the no-data message instead
  std::span<const std::uint8_t> bytes;  // header and payload, valid until the next capture
  bool raw = false;                     // the payload went out unencoded
};

class FrameBuilder {
 public:
  // Whole-screen frames of a screen of width x height in colourCode (4, 8 or 16).
  FrameBuilder(std::uint8_t colourCode, std::uint16_t widthPx, std::uint16_t heightPx);

  // Where the next capture writes its picture; full pictures of colour code 4 start with the
  // bitmap block.
  std::span<std::uint8_t> CaptureArea() {
    return std::span(frame_).subspan(protocol::kFrameHeaderBytes);
  }
  // Whether the next capture must be a full picture.
  bool NextIsFull() const { return !incremental_; }
  // Makes the next capture a full picture, as a refresh does.
  void RequestFullPicture() { incremental_ = false; }
  // Finishes the frame for the `length` bytes just captured and encodes it.
  BuiltFrame Finish(std::uint32_t length);
  std::uint8_t ColourCode() const { return colourCode_; }

 private:
  std::uint8_t colourCode_;
  protocol::FrameRect screen_;
  bool incremental_ = false;
  std::vector<std::uint8_t> frame_;
  std::vector<std::uint8_t> reference_;
  protocol::RunEncoder encoder_;
};

}  // namespace showcast::stream
