// The client's own rules for the frames it sends, for a receiver that acts as an oracle: a frame
// that decodes fine but that the client would never have produced is refused.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "protocol/decode_error.h"
#include "protocol/frame_format.h"
#include "protocol/run_encode.h"

namespace showcast::gateway {

class ClientFrameRules {
 public:
  ClientFrameRules();

  // `picture` is the frame's decoded raw or delta picture (bitmap block included), screenWidth the
  // width of the screen a delta applies to; colourCode must be a streamed one. The payload must
  // be byte for byte what the client's encoder makes of that picture: the same tokens, raw
  // exactly when encoding gains nothing, and no frame at all for a picture of zero bytes.
  protocol::DecodeError Check(const protocol::FrameHeader& header,
                              std::span<const std::uint8_t> payload,
                              std::span<const std::uint8_t> picture, std::uint32_t screenWidth,
                              std::uint8_t colourCode);

 private:
  protocol::RunEncoder encoder_;
  std::vector<std::uint8_t> frame_;
};

}  // namespace showcast::gateway
