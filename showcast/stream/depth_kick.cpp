#include "showcast/stream/depth_kick.h"

namespace showcast::stream {

void DepthKick::Step() {
  if (!active_) return;
  switch (state_.load()) {
    case 0:
      display_.ApplyDepthBits(16);
      state_ = 1;
      break;
    case 1:
      display_.ApplyDepthBits(8);
      state_ = 2;
      break;
    default:
      break;
  }
}

}  // namespace showcast::stream
