// Feeds arbitrary client bytes to the gateway's stream decoder: it must refuse, never crash.
#include <cstddef>
#include <cstdint>
#include <span>

#include "gateway/saved_stream.h"
#include "gateway/screen_rebuilder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the colour code in force before any info or mode-change message.
  static constexpr std::uint8_t kCodes[] = {4, 8, 16, 17};
  showcast::gateway::ScreenRebuilder screen(kCodes[data[0] % 4]);
  const auto report = showcast::gateway::ReplayStream(std::span(data + 1, size - 1), screen);
  if (report.error == showcast::protocol::DecodeError::None && screen.HasPicture()) {
    // Converting the rebuilt screen touches every pixel and the palette.
    const auto rgb = screen.ToRgb();
    if (rgb.size() != std::size_t{screen.Width()} * screen.Height() * 3) __builtin_trap();
  }
  return 0;
}
