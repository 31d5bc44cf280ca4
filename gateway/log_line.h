// Where the gateway's one-line reports go, and a limit on lines that repeat.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace showcast::gateway {

// Receives one line without its newline; may be empty to drop every line.
using LogLine = std::function<void(const std::string& line)>;

// Passes the first few lines of each kind in a window and counts the rest, so that a flood of
// requests cannot fill the log; the count follows once the window is over, as
// "N more like this in the last minute: <the last one held back>".
class RepeatedLineLimit {
 public:
  using Clock = std::chrono::steady_clock;

  RepeatedLineLimit(LogLine out, std::size_t linesPerWindow = 5,
                    Clock::duration window = std::chrono::minutes(1));

  // `kind` names what the line reports, apart from who caused it.
  void Line(std::string_view kind, const std::string& line, Clock::time_point now);
  // Writes the count of every kind whose window is over.
  void Flush(Clock::time_point now);
  // When the next count is due; nothing while no line is held back.
  std::optional<Clock::time_point> NextFlush() const;

 private:
  struct Kind {
    Clock::time_point windowStart{};
    std::size_t passed = 0;
    std::size_t held = 0;
    std::string lastHeld;
  };

  void EndWindow(Kind& kind, Clock::time_point now);

  LogLine out_;
  std::size_t linesPerWindow_;
  Clock::duration window_;
  std::map<std::string, Kind, std::less<>> kinds_;
};

}  // namespace showcast::gateway
