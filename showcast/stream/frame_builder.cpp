#include "showcast/stream/frame_builder.h"

#include <stdexcept>

#include "protocol/frame_encode.h"
#include "protocol/xor_delta.h"

namespace showcast::stream {

FrameBuilder::FrameBuilder(std::uint8_t colourCode, std::uint16_t widthPx, std::uint16_t heightPx)
    : colourCode_(colourCode),
      screen_{0, 0, widthPx, heightPx},
      frame_(protocol::kFrameBufferBytes),
      reference_(protocol::kFrameBufferBytes) {
  protocol::PixelUnitOf(colourCode);  // refuses codes that carry no pictures
}

BuiltFrame FrameBuilder::Finish(std::uint32_t length) {
  if (length > protocol::kMaxPayloadBytes)
    throw std::logic_error("capture larger than the frame buffer");
  std::uint8_t* payload = frame_.data() + protocol::kFrameHeaderBytes;
  const bool delta = incremental_;
  if (delta) {
    // The reference of colour code 4 opens with the full picture's bitmap block.
    const std::size_t blockBytes =
        colourCode_ == static_cast<std::uint8_t>(protocol::ColourCode::Palette8)
            ? protocol::kBitmapBlockBytes
            : 0;
    const int ok = protocol::XorDelta(payload, std::span(reference_).subspan(blockBytes), length,
                                      -1, -1, {screen_.right, screen_.bottom, colourCode_});
    if (ok != 1) throw std::logic_error("delta larger than the reference picture");
  } else {
    std::copy(payload, payload + length, reference_.begin());
  }
  protocol::WriteFrameHeader({protocol::kFrameHeaderBytes + length,
                              delta ? protocol::kFlagDelta : std::uint8_t{0}, screen_},
                             std::span(frame_).first<protocol::kFrameHeaderBytes>());
  incremental_ = true;
  const protocol::EncodedFrame encoded =
      protocol::EncodeFrame(frame_, length, colourCode_, encoder_);
  return {encoded.hasData, std::span(frame_).first(encoded.totalLength),
          (frame_[11] & protocol::kFlagRaw) != 0};
}

}  // namespace showcast::stream
