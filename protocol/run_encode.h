// Run-length encoder of picture payloads: literal and repeat tokens over 1-, 2- or 3-byte pixels.
#pragma once

#include <cstdint>
#include <vector>

#include "protocol/frame_format.h"

namespace showcast::protocol {

// Values are the ones the sender passes on: 0 nothing but zero bytes, 1 data, 16 no gain.
enum class EncodeResult : int {
  AllZero = 0,
  Data = 1,
  NoGain = 16,
};

enum class PixelUnit : int {
  One = 1,
  Two = 2,
  Three = 3,
};

// The pixel unit of a streamed colour code (4, 8 or 16); throws std::invalid_argument otherwise.
PixelUnit PixelUnitOf(std::uint8_t colourCode);

// Holds the scratch area once so that encoding a frame allocates nothing.
class RunEncoder {
 public:
  explicit RunEncoder(std::uint32_t scratchBytes = kFrameBufferBytes);

  // Encodes payload[0, length) in place. On AllZero and Data the payload holds the tokens and
  // length their byte count. On NoGain (output not shorter than the input, a length that is not
  // a whole number of units, or a payload larger than the scratch area) both are left untouched.
  EncodeResult Encode(std::uint8_t* payload, std::uint32_t& length, PixelUnit unit);

 private:
  std::vector<std::uint8_t> scratch_;
};

}  // namespace showcast::protocol
