// The rectangles of change-driven capture: where the screen changed, collected until a capture
// may start, and the band of whole rows the next capture covers.
#pragma once

#include <cstdint>
#include <optional>

namespace showcast::stream {

// Signed fields; -1 in a field means empty, as a collecting rectangle starts out.
struct CaptureRect {
  std::int32_t left = -1;
  std::int32_t top = -1;
  std::int32_t right = -1;
  std::int32_t bottom = -1;

  static CaptureRect Empty() { return {}; }
  bool IsEmpty() const { return left == -1 && top == -1 && right == -1 && bottom == -1; }
  friend bool operator==(const CaptureRect&, const CaptureRect&) = default;
};

// Unites r into the collecting rectangle c, field by field; a field of c that is -1 takes r's.
void Unite(CaptureRect& c, const CaptureRect& r);

// The rows a drawing notice reports: top and bottom in the high words of wParam and lParam,
// read as signed numbers, across the whole screen width. Nothing for a notice to be ignored
// (any field negative); otherwise clamped to the screen.
std::optional<CaptureRect> NoticeRows(std::uintptr_t wParam, std::intptr_t lParam,
                                      const CaptureRect& screen);

// The band a notice-driven capture covers, from the collected rectangle: a band of no rows is
// widened by one row each way within the screen, and a height that is not a multiple of four
// grows by its remainder, at the top where there is room and at the bottom otherwise. The
// capture step keeps the result inside the screen.
CaptureRect CaptureBand(CaptureRect collected, const CaptureRect& screen);

}  // namespace showcast::stream
