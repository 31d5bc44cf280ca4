// The presentation settings the options window edits and the pipeline reads, with their defaults.
#pragma once

#include <cstdint>

namespace showcast::stream {

struct PresentationSettings {
  std::uint32_t timerPolling = 1;     // 1: capture on a periodic timer; 0: on change notices
  std::uint32_t pollIntervalMs = 50;  // period of the capture tick
  std::uint32_t autoDisconnect = 0;   // 1: stop presenting after autoDisconnectMs
  std::uint32_t autoDisconnectMs = 300'000;
  std::uint32_t captureBlocks = 0;    // kept for the options window; capture is whole rows
  std::uint32_t showCursor = 0;       // kept for the options window
  std::uint32_t highSpeed = 1;        // 1: 8-bit palette pictures; 0: the display's depth
  std::uint32_t sendWithBuffers = 0;  // 1: frames are copied out before the next capture
};

}  // namespace showcast::stream
