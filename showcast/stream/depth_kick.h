// The one-time depth switch on 8-bit displays: the first two captures of a run switch the display
// to 16 bits and back to 8, which makes an 8-bit display repaint with a fresh palette before the
// pictures the gateway shows are taken.
#pragma once

#include <atomic>

namespace showcast::stream {

// What the switch needs of the display.
class DisplayDepth {
 public:
  virtual ~DisplayDepth() = default;
  // Applies the current display mode with its depth changed; false when the display refused.
  virtual bool ApplyDepthBits(int bitsPerPixel) = 0;
};

class DepthKick {
 public:
  // Kicks only when the display mode found at start has 8 bits per pixel.
  DepthKick(DisplayDepth& display, bool startModeHas8Bits)
      : display_(display), active_(startModeHas8Bits) {}

  // One capture step's part: 16 bits on the first call, 8 on the second, nothing after. A refused
  // switch still counts, so a display that cannot change is asked only twice per run.
  void Step();
  // 0 before the first switch, 1 after it, 2 once both are done; never goes back.
  int State() const { return state_.load(); }

 private:
  DisplayDepth& display_;
  const bool active_;
  std::atomic<int> state_{0};
};

}  // namespace showcast::stream
