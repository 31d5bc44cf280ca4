#include "showcast/stream/frame_builder.h"

#include <stdexcept>

#include "showcast/stream/frame_encode.h"
#include "showcast/stream/xor_delta.h"

namespace showcast::stream {

FrameBuilder::FrameBuilder(std::uint8_t colourCode, std::uint16_t widthPx, std::uint16_t heightPx)
    : colourCode_(colourCode),
      screen_{0, 0, widthPx, heightPx},
      frame_(kFrameBufferBytes),
      reference_(kFrameBufferBytes) {
  PixelUnitOf(colourCode);  // refuses codes that carry no pictures
}

BuiltFrame FrameBuilder::Finish(std::uint32_t length) {
  if (length > kMaxPayloadBytes) throw std::logic_error("capture larger than the frame buffer");
  std::uint8_t* payload = frame_.data() + kFrameHeaderBytes;
  const bool delta = incremental_;
  if (delta) {
    // The reference of colour code 4 opens with the full picture's bitmap block.
    const std::size_t blockBytes =
        colourCode_ == static_cast<std::uint8_t>(ColourCode::Palette8) ? kBitmapBlockBytes : 0;
    const int ok = XorDelta(payload, std::span(reference_).subspan(blockBytes), length, -1, -1,
                            {screen_.right, screen_.bottom, colourCode_});
    if (ok != 1) throw std::logic_error("delta larger than the reference picture");
  } else {
    std::copy(payload, payload + length, reference_.begin());
  }
  WriteFrameHeader({kFrameHeaderBytes + length, delta ? kFlagDelta : std::uint8_t{0}, screen_},
                   std::span(frame_).first<kFrameHeaderBytes>());
  incremental_ = true;
  const EncodedFrame encoded = EncodeFrame(frame_, length, colourCode_, encoder_);
  return {encoded.hasData, std::span(frame_).first(encoded.totalLength),
          (frame_[11] & kFlagRaw) != 0};
}

}  // namespace showcast::stream
