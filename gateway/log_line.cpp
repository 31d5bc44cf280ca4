#include "gateway/log_line.h"

#include <utility>

namespace showcast::gateway {
namespace {

template <typename Kind>
Kind Fresh(std::chrono::steady_clock::time_point now) {
  Kind kind;
  kind.windowStart = now;
  return kind;
}

}  // namespace

RepeatedLineLimit::RepeatedLineLimit(LogLine out, std::size_t linesPerWindow,
                                     Clock::duration window)
    : out_(std::move(out)), linesPerWindow_(linesPerWindow), window_(window) {}

void RepeatedLineLimit::Line(std::string_view kind, const std::string& line,
                             Clock::time_point now) {
  auto it = kinds_.find(kind);
  if (it == kinds_.end()) it = kinds_.emplace(std::string(kind), Fresh<Kind>(now)).first;
  Kind& entry = it->second;
  if (now - entry.windowStart >= window_) EndWindow(entry, now);
  if (entry.passed < linesPerWindow_) {
    ++entry.passed;
    if (out_) out_(line);
    return;
  }
  ++entry.held;
  entry.lastHeld = line;
}

void RepeatedLineLimit::Flush(Clock::time_point now) {
  for (auto& [name, kind] : kinds_) {
    if (kind.held > 0 && now - kind.windowStart >= window_) EndWindow(kind, now);
  }
}

std::optional<RepeatedLineLimit::Clock::time_point> RepeatedLineLimit::NextFlush() const {
  std::optional<Clock::time_point> next;
  for (const auto& [name, kind] : kinds_) {
    if (kind.held == 0) continue;
    const Clock::time_point due = kind.windowStart + window_;
    if (!next || due < *next) next = due;
  }
  return next;
}

void RepeatedLineLimit::EndWindow(Kind& kind, Clock::time_point now) {
  if (kind.held > 0 && out_) {
    out_(std::to_string(kind.held) + " more like this in the last minute: " + kind.lastHeld);
  }
  kind = Fresh<Kind>(now);
}

}  // namespace showcast::gateway
