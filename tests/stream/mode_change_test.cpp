#include "showcast/stream/mode_change.h"

#include <gtest/gtest.h>

namespace showcast::stream {
namespace {

using namespace std::chrono_literals;

// A gateway that never answers must not hold the sender parked for ever, nor get frames in a
// picture mode it never confirmed: the pictures stop and the session ends, saying why.
TEST(RunModeChange, GivingUpEndsTheSession) {
  struct Case {
    const char* name;
    std::uint32_t senderParked;
    std::uint32_t awaitModeAck;
  };
  for (const Case& c : {Case{"sender never parks", 0, 0}, Case{"no acceptance", 1, 0},
                        Case{"no ready record", 1, 1}}) {
    StreamingState state;
    platform::MessageQueue queue;
    platform::VirtualClock clock;
    Session session(state, queue, clock, nullptr);
    state.modeChangePending = c.awaitModeAck != 0 ? 0 : 1;
    state.awaitModeAck = c.awaitModeAck;
    state.senderParked = c.senderParked;
    EXPECT_FALSE(RunModeChange(state, session, queue, clock, {500ms, 40})) << c.name;
    EXPECT_EQ(state.modeChangePending.load(), 0u) << c.name;
    EXPECT_EQ(state.awaitModeAck.load(), 0u) << c.name;
    EXPECT_LE(clock.Now(), 41 * 500ms) << c.name;
    EXPECT_TRUE(state.stopEvent.IsSet()) << c.name;
    EXPECT_EQ(queue.TryTake()->number, kModeChangeStartedMessage) << c.name;
    const auto status = queue.TryTake();
    ASSERT_TRUE(status) << c.name;
    EXPECT_EQ(status->number, kStatusTextMessage) << c.name;
    EXPECT_EQ(status->text, kModeChangeUnansweredText) << c.name;
    const auto sessionEnded = queue.TryTake();
    ASSERT_TRUE(sessionEnded) << c.name;
    EXPECT_EQ(sessionEnded->number, kSessionEndedMessage) << c.name;
    EXPECT_EQ(sessionEnded->lParam, kModeChangeUnansweredReason) << c.name;
    const auto ended = queue.TryTake();
    ASSERT_TRUE(ended) << c.name;
    EXPECT_EQ(ended->number, kModeChangeEndedMessage);
    EXPECT_EQ(ended->wParam, 0u) << c.name;
  }
}

TEST(RunModeChange, StopsWhenPresentingStops) {
  StreamingState state;
  platform::MessageQueue queue;
  platform::VirtualClock clock;
  Session session(state, queue, clock, nullptr);
  state.modeChangePending = 1;
  state.stopEvent.Set();
  EXPECT_FALSE(RunModeChange(state, session, queue, clock));
  EXPECT_EQ(clock.Now(), 0ms);
  // Presenting ends for another reason already: no second end of the session.
  while (const auto message = queue.TryTake()) {
    EXPECT_NE(message->number, kSessionEndedMessage);
  }
}

}  // namespace
}  // namespace showcast::stream
