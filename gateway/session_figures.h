// What one session did, summed up when it ends.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace showcast::gateway {

struct SessionFigures {
  std::size_t frames = 0;
  std::size_t noData = 0;
  std::size_t bytesReceived = 0;
  std::chrono::steady_clock::duration presentingTime{};
  std::chrono::steady_clock::duration decodeTime{};
};

// One line: "12 frames, 3 no-data, 40960 bytes, 24.0 frames/s, decode 1.50 ms (0.13 ms/frame)".
std::string FormatSessionFigures(const SessionFigures& figures);

}  // namespace showcast::gateway
