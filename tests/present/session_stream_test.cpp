// The real session and picture threads behind presenting, where a capture thread never comes
// back from the capture library: leaving waits only its bound, and the next Send starts afresh.
#include "showcast/present/session_stream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace showcast::app {
namespace {

using namespace std::chrono_literals;

// A capture library whose capture call blocks until the test lets it go.
class StuckCapture final : public stream::CapturePort {
 public:
  int GetScreenPixel(int, int, int, int, int, std::uint32_t* length, std::uint8_t*, int) override {
    std::unique_lock lock(mutex_);
    ++entered;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
    *length = 0;
    return stream::kCaptureStop;
  }
  int Initialize() override { return 0; }
  void Close() override {}

  bool WaitUntilEntered(int times) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 5s, [&] { return entered >= times; });
  }
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  int entered = 0;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool released_ = false;
};

TEST(SessionStreamTest, ACaptureThreadStuckInTheLibraryHoldsLeavingOnlyForItsBound) {
  // Both outlive the test: the thread left in the capture still runs when the test ends, and
  // posts to the window once it is let go.
  static auto* const window = new platform::MessageQueue();
  static auto* const capture = new StuckCapture();
  SessionStream stream(
      *window, *capture, [] { return stream::PresentationSettings{}; }, SessionTarget{},
      platform::Milliseconds(300));
  ASSERT_TRUE(stream.MakeBuffers(64, 48));
  stream.StartThreads();
  stream.OnCaptureTick();
  ASSERT_TRUE(capture->WaitUntilEntered(1));
  stream::StreamingState* const stuckState = &stream.State();

  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(stream.End(0, true));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, 300ms);
  EXPECT_LT(waited, 3s);

  // The next presentation has state, session and threads of its own, and ends as usual.
  EXPECT_NE(&stream.State(), stuckState);
  ASSERT_TRUE(stream.MakeBuffers(64, 48));
  stream.StartThreads();
  EXPECT_TRUE(stream.End(0, false));
  capture->Release();
}

}  // namespace
}  // namespace showcast::app
