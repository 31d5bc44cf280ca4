/*
 * Turns a session's counters and durations into one line of text, keeping both divisions away from
 * zero.
 */
#include "gateway/session_figures.h"

#include <algorithm>
#include <cstdio>

namespace showcast::gateway {

std::string FormatSessionFigures(const SessionFigures& figures) {
  using Seconds = std::chrono::duration<double>;
  using Millis = std::chrono::duration<double, std::milli>;
  // A session that presented for less than a millisecond is rated over one millisecond.
  const double presentingSeconds = std::max(Seconds(figures.presentingTime).count(),
                                            Seconds(std::chrono::milliseconds(1)).count());
  // 12 frames in 500 ms give 24.0; 3 frames with no measured time count over 0.001 s and give
  // 3000.0.
  const double framesPerSecond = static_cast<double>(figures.frames) / presentingSeconds;
  const double decodeMs = Millis(figures.decodeTime).count();
  const double decodeMsPerFrame =
      figures.frames == 0 ? 0.0 : decodeMs / static_cast<double>(figures.frames);
  char line[160];
  // snprintf cuts the text at 159 characters rather than writing past the array.
  std::snprintf(line, sizeof line,
                "%zu frames, %zu no-data, %zu bytes, %.1f frames/s, decode %.2f ms (%.2f ms/frame)",
                figures.frames, figures.noData, figures.bytesReceived, framesPerSecond, decodeMs,
                decodeMsPerFrame);
  return line;
}

}  // namespace showcast::gateway
