// The millisecond tick WzcCard measures link loss and survey waits with.
#pragma once

#include <cstdint>

namespace showcast::wzccard {

// Milliseconds a test adds to the tick, read at every reading so a test can move time forward.
inline constexpr const char* kClockOffsetVariable = "SHOWCAST_WZC_CLOCK_OFFSET_MS";

// A monotonic millisecond tick plus the offset in SHOWCAST_WZC_CLOCK_OFFSET_MS (0 when unset or
// not a number).
std::int64_t NowMs();

}  // namespace showcast::wzccard
