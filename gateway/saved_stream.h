// Replays a whole saved client byte stream into a screen picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "gateway/client_frame_rules.h"
#include "gateway/screen_rebuilder.h"
#include "protocol/decode_error.h"

namespace showcast::gateway {

struct StreamReport {
  protocol::DecodeError error = protocol::DecodeError::None;
  std::size_t errorOffset = 0;  // where the message that failed begins
  std::size_t frames = 0;
  std::size_t noData = 0;
  std::size_t infos = 0;
  std::size_t modeChanges = 0;
  std::size_t exits = 0;
};

// Applies every message of `bytes` to `screen` in order and stops at the first malformed one;
// a stream that ends inside a message is Truncated. With `rules`, a frame the client would not
// have sent stops it too.
StreamReport ReplayStream(std::span<const std::uint8_t> bytes, ScreenRebuilder& screen,
                          ClientFrameRules* rules = nullptr);

}  // namespace showcast::gateway
