#include "gateway/outgoing_bytes.h"

#include <sys/socket.h>

#include <cerrno>

namespace showcast::gateway {

void OutgoingBytes::Push(std::span<const std::uint8_t> bytes, std::uint32_t pauseMs) {
  if (bytes.empty()) return;
  // Bytes without a pause join the last piece, so that records go out in as few writes as the
  // socket allows.
  if (pauseMs == 0 && !pieces_.empty()) {
    pieces_.back().bytes.insert(pieces_.back().bytes.end(), bytes.begin(), bytes.end());
  } else {
    pieces_.push_back({std::vector<std::uint8_t>(bytes.begin(), bytes.end()), 0, pauseMs});
  }
  pendingBytes_ += bytes.size();
}

bool OutgoingBytes::Flush(int fd, Clock::time_point now) {
  while (Due(now)) {
    Piece& piece = pieces_.front();
    const ssize_t n = ::send(fd, piece.bytes.data() + piece.written,
                             piece.bytes.size() - piece.written, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    piece.written += static_cast<std::size_t>(n);
    pendingBytes_ -= static_cast<std::size_t>(n);
    if (piece.written < piece.bytes.size()) return true;
    pieces_.pop_front();
    lastPieceDone_ = now;
  }
  return true;
}

bool OutgoingBytes::Due(Clock::time_point now) const {
  return !pieces_.empty() && DueAt(pieces_.front()) <= now;
}

std::optional<OutgoingBytes::Clock::time_point> OutgoingBytes::PauseEnd(
    Clock::time_point now) const {
  if (pieces_.empty() || Due(now)) return std::nullopt;
  return DueAt(pieces_.front());
}

OutgoingBytes::Clock::time_point OutgoingBytes::DueAt(const Piece& piece) const {
  // A piece that has begun to go out is never held back again.
  if (piece.written > 0) return Clock::time_point::min();
  return lastPieceDone_ + std::chrono::milliseconds(piece.pauseMs);
}

}  // namespace showcast::gateway
