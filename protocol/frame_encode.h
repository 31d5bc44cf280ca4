// The sender's last step before writing a frame: encode the payload and settle flags and length.
#pragma once

#include <cstdint>
#include <span>

#include "protocol/run_encode.h"

namespace showcast::protocol {

struct EncodedFrame {
  bool hasData = false;           // false: every payload byte was zero, send the no-data message
  std::uint32_t totalLength = 0;  // header plus final payload, as now written in the header
};

// `frame` holds a header written by the capture at offset 0 and payloadLength bytes from offset
// 20. The payload is encoded in place; when that gains nothing it stays raw and the header's raw
// flag is set. colourCode must be 4, 8 or 16.
EncodedFrame EncodeFrame(std::span<std::uint8_t> frame, std::uint32_t payloadLength,
                         std::uint8_t colourCode, RunEncoder& encoder);

}  // namespace showcast::protocol
