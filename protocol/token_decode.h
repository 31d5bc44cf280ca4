// Expands run-length tokens back into the raw or delta picture they encode.
#pragma once

#include <cstdint>
#include <span>

#include "protocol/decode_error.h"

namespace showcast::protocol {

// Decodes every token of `tokens` with units of unitBytes (1, 2 or 3) into `out`, which must be
// filled exactly: tokens that would write past it, stop short of it or are cut off are errors.
DecodeError DecodeTokens(std::span<const std::uint8_t> tokens, std::span<std::uint8_t> out,
                         int unitBytes);

}  // namespace showcast::protocol
