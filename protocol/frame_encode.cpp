/*
 * Encodes the payload in place behind its header, then patches the header to match the outcome.
 */
#include "protocol/frame_encode.h"

#include <stdexcept>

#include "protocol/frame_format.h"

namespace showcast::protocol {

EncodedFrame EncodeFrame(std::span<std::uint8_t> frame, std::uint32_t payloadLength,
                         std::uint8_t colourCode, RunEncoder& encoder) {
  // Encode gets a bare pointer and a length, so the buffer's bound has to be checked here.
  if (frame.size() < kFrameHeaderBytes + static_cast<std::size_t>(payloadLength)) {
    throw std::logic_error("frame payload runs past its buffer");
  }
  std::uint32_t length = payloadLength;
  const EncodeResult result =
      encoder.Encode(frame.data() + kFrameHeaderBytes, length, PixelUnitOf(colourCode));
  if (result == EncodeResult::NoGain) frame[11] = static_cast<std::uint8_t>(frame[11] | kFlagRaw);
  // Computed after Encode, since length may have shrunk.
  const std::uint32_t totalLength = length + kFrameHeaderBytes;
  WriteFrameTotalLength(frame.first<kFrameHeaderBytes>(), totalLength);
  return {result != EncodeResult::AllZero, totalLength};
}

}  // namespace showcast::protocol
