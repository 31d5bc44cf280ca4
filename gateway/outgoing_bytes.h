// Bytes waiting to be written to one non-blocking socket, with optional pauses between pieces.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

namespace showcast::gateway {

class OutgoingBytes {
 public:
  using Clock = std::chrono::steady_clock;

  // Queues `bytes` to be written no sooner than pauseMs after everything queued before them.
  void Push(std::span<const std::uint8_t> bytes, std::uint32_t pauseMs = 0);
  // Writes what is due without blocking; false when the socket failed.
  bool Flush(int fd, Clock::time_point now);

  // True once everything pushed has been written.
  bool Empty() const { return pieces_.empty(); }
  // Bytes pushed and not yet written, paused or not.
  std::size_t PendingBytes() const { return pendingBytes_; }
  // True when bytes are due now and only wait for the socket.
  bool Due(Clock::time_point now) const;
  // When a pause ends, if the next bytes wait on one.
  std::optional<Clock::time_point> PauseEnd(Clock::time_point now) const;

 private:
  struct Piece {
    std::vector<std::uint8_t> bytes;
    std::size_t written = 0;
    std::uint32_t pauseMs = 0;
  };

  Clock::time_point DueAt(const Piece& piece) const;

  std::deque<Piece> pieces_;
  std::size_t pendingBytes_ = 0;
  Clock::time_point lastPieceDone_{};
};

}  // namespace showcast::gateway
