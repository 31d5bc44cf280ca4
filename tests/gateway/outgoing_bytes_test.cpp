/*
 * Exercises OutgoingBytes, a queue of pieces that Flush writes to a socket, some only after a
 * pause. One end of a socket pair is written by the queue and the other is drained by the test,
 * which compares what came through. Times are handed to Flush and Due as arguments, so pauses pass
 * without sleeping.
 */
#include "gateway/outgoing_bytes.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace showcast::gateway {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = OutgoingBytes::Clock;

class SocketPair : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0); }
  void TearDown() override {
    for (const int fd : fds_) {
      // A descriptor is -1 if the pair was never made or if a test closed that end itself.
      if (fd >= 0) ::close(fd);
    }
  }

  // Everything the writing end has sent so far, without waiting.
  Bytes Received() {
    Bytes out;
    std::uint8_t buffer[4096];
    for (;;) {
      // MSG_DONTWAIT makes recv fail at once when nothing is queued, which ends the loop.
      const ssize_t n = ::recv(fds_[1], buffer, sizeof buffer, MSG_DONTWAIT);
      if (n <= 0) return out;
      out.insert(out.end(), buffer, buffer + n);
    }
  }

  int writer() const { return fds_[0]; }

  int fds_[2] = {-1, -1};
  Clock::time_point t0_ = Clock::now();
};

TEST_F(SocketPair, PausedPieceGoesOutOnlyWhenItsPauseHasPassed) {
  OutgoingBytes out;
  out.Push(Bytes{1, 2, 3, 4});
  out.Push(Bytes{5, 6, 7, 8}, 20);
  out.Push(Bytes{9});  // joins the paused piece

  ASSERT_TRUE(out.Flush(writer(), t0_));
  EXPECT_EQ(Received(), (Bytes{1, 2, 3, 4}));
  // The four paused bytes and the one that joined them.
  EXPECT_EQ(out.PendingBytes(), 5u);

  const auto early = t0_ + std::chrono::milliseconds(19);
  EXPECT_FALSE(out.Due(early));
  EXPECT_EQ(out.PauseEnd(early), t0_ + std::chrono::milliseconds(20));
  ASSERT_TRUE(out.Flush(writer(), early));
  EXPECT_TRUE(Received().empty());

  const auto due = t0_ + std::chrono::milliseconds(20);
  EXPECT_TRUE(out.Due(due));
  EXPECT_EQ(out.PauseEnd(due), std::nullopt);
  ASSERT_TRUE(out.Flush(writer(), due));
  EXPECT_EQ(Received(), (Bytes{5, 6, 7, 8, 9}));
  EXPECT_TRUE(out.Empty());
}

TEST_F(SocketPair, PauseCountsFromWhenThePieceBeforeWasWritten) {
  OutgoingBytes out;
  out.Push(Bytes{1});
  out.Push(Bytes{2}, 20);
  // The first piece is written at 500 ms, so the second is due at 520 ms, not 20 ms after it was
  // queued.
  const auto later = t0_ + std::chrono::milliseconds(500);
  ASSERT_TRUE(out.Flush(writer(), later));
  EXPECT_EQ(Received(), (Bytes{1}));
  EXPECT_FALSE(out.Due(later + std::chrono::milliseconds(19)));
  EXPECT_TRUE(out.Due(later + std::chrono::milliseconds(20)));
}

TEST_F(SocketPair, PartialWritesResumeWhereTheyStopped) {
  // A small send buffer keeps the 1 MiB piece from fitting into one write.
  const int small = 4096;
  ::setsockopt(writer(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  Bytes sent(1 << 20);
  // i * 7 alone repeats every 256 bytes; adding i / 251 makes byte 256 a 1 where byte 0 is 0, so a
  // lost or repeated block shows.
  for (std::size_t i = 0; i < sent.size(); ++i)
    sent[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  OutgoingBytes out;
  out.Push(sent);

  Bytes received;
  int flushes = 0;
  // Draining between flushes makes room again; a flush that wrote only part must still return
  // true.
  while (!out.Empty()) {
    ASSERT_TRUE(out.Flush(writer(), t0_));
    const Bytes some = Received();
    received.insert(received.end(), some.begin(), some.end());
    ASSERT_LT(++flushes, 100000) << "no progress";
  }
  const Bytes rest = Received();
  received.insert(received.end(), rest.begin(), rest.end());
  EXPECT_GT(flushes, 1) << "the socket buffer should have forced several writes";
  EXPECT_EQ(received, sent);
}

TEST_F(SocketPair, FailedSocketIsReported) {
  OutgoingBytes out;
  out.Push(Bytes{1, 2, 3});
  ::close(fds_[1]);
  // Keeps TearDown from closing the same number a second time.
  fds_[1] = -1;
  // With SIGPIPE at its default action, Flush must also write without raising it, or the test
  // program would end here.
  EXPECT_FALSE(out.Flush(writer(), t0_));
}

}  // namespace
}  // namespace showcast::gateway
