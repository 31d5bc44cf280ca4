/*
 * Drives a Session over the loopback address against a FakeGateway that sends numbered records and
 * reads what the client writes. Results show in three places: the flags and events of
 * StreamingState, the messages on the queue and the bytes that reach the gateway. Most tests call
 * Present() first to get a connected session, then send records. The session handles records in
 * its own time, so a test waits with Next() or Sync() before it looks at the state.
 */
#include "showcast/stream/session.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <string>
#include <vector>

#include "protocol/frame_format.h"
#include "tests/stream/fake_gateway.h"

namespace showcast::stream {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using testing::FakeGateway;

class SessionTest : public ::testing::Test {
 protected:
  SessionTest() {
    settings_.gatewayAddress = "127.0.0.1";
    settings_.gatewayPort = gateway_.Port();
  }

  // Connects, lets the gateway ask for the info message and returns what the client sent.
  Bytes Present(const std::string& password = "pw") {
    // With false, ConnectSession returns only after the info request or its timeout. It runs on
    // another thread because this one has to accept the connection and send record 4 meanwhile.
    auto connecting = std::async(
        std::launch::async, [&] { return session_.ConnectSession(false, settings_, password); });
    EXPECT_TRUE(gateway_.Accept());
    gateway_.SendRecord(4);
    Bytes info = gateway_.Read(protocol::kInfoMessageBytes);
    EXPECT_EQ(connecting.get(), ConnectResult::Connected);
    return info;
  }

  // The next message of that number, skipping others; nothing after two seconds.
  std::optional<platform::Message> Next(std::uint32_t number) {
    // The two seconds start anew with each Take. Skipped messages are gone, so a test must ask for
    // messages in the order they arrive.
    while (auto message = queue_.Take(2000ms)) {
      if (message->number == number) return message;
    }
    return std::nullopt;
  }

  // Records are handled in order: once a marker's status line arrives, all before it were.
  void Sync() {
    // The 99 comes back in the text "Rank 99", which tells the marker from other ranks. Messages
    // queued before it are thrown away, so a test that needs one must fetch it before calling
    // Sync().
    gateway_.SendRecord(6, 99);
    while (auto message = queue_.Take(2000ms)) {
      if (message->number == kStatusTextMessage && message->text == "Rank 99") return;
    }
    FAIL() << "the receiver handled no marker record";
  }

  StreamingState state_;
  platform::MessageQueue queue_;
  platform::RealClock clock_;
  int notices_ = 0;
  // Declared after the state, queue, clock and counter it works with, so it is built after them
  // and destroyed before them.
  Session session_{state_, queue_, clock_, [this] { ++notices_; }};
  FakeGateway gateway_;
  SessionSettings settings_;
};

TEST_F(SessionTest, InfoMessageAnswersTheInfoRequest) {
  state_.resolutionCode = 1;
  state_.colourCode = 4;
  // The password starts at byte 7 and is filled with zeros up to byte 19. Bytes 20 and 21 carry
  // the resolution and colour codes set above, 1 and 4.
  Bytes expected = {0x4B, 0x52, 0x42, 0x49, 0x6E, 0x66, 0x6F, 'a', 'b', 'c'};
  expected.resize(20, 0);
  expected.insert(expected.end(), {0x01, 0x04});
  EXPECT_EQ(Present("abc"), expected);
  EXPECT_TRUE(session_.IsOpen());
}

TEST_F(SessionTest, ConnectResults) {
  SessionSettings refused = settings_;
  refused.gatewayPort = testing::ClosedPort();
  EXPECT_EQ(session_.ConnectSession(true, refused, ""), ConnectResult::ConnectFailed);
  EXPECT_FALSE(session_.IsOpen()) << "a failed connect leaves no socket behind";

  SessionSettings badAddress = settings_;
  badAddress.gatewayAddress = "not an address";
  EXPECT_EQ(session_.ConnectSession(true, badAddress, ""), ConnectResult::ConnectFailed);

  // With true there is no wait for an info request: the call returns Connected although the
  // gateway accepts only two lines further down.
  EXPECT_EQ(session_.ConnectSession(true, settings_, ""), ConnectResult::Connected);
  EXPECT_EQ(session_.ConnectSession(true, settings_, ""), ConnectResult::AlreadyOpen);
  EXPECT_TRUE(gateway_.Accept());
}

TEST(SessionWithoutInfoRequest, ReportsTenAndStaysOpen) {
  // On the virtual clock the ten-second wait for the info request passes at once.
  StreamingState state;
  platform::MessageQueue queue;
  platform::VirtualClock clock;
  Session session(state, queue, clock, nullptr);
  FakeGateway gateway;
  SessionSettings settings;
  settings.gatewayAddress = "127.0.0.1";
  settings.gatewayPort = gateway.Port();
  EXPECT_EQ(session.ConnectSession(false, settings, "pw"), ConnectResult::NoInfoRequest);
  EXPECT_EQ(clock.Now(), 10'000ms);
  EXPECT_TRUE(session.IsOpen());
  // The gateway accepts only after the client has given up waiting. The connection is still there,
  // and the empty read shows that nothing was written on it.
  ASSERT_TRUE(gateway.Accept());
  EXPECT_TRUE(gateway.Read(1).empty()) << "no info message without the request";
}

TEST_F(SessionTest, ReadyAllowsTheNextFrameAndReportsTheRoundTrip) {
  Present();
  gateway_.SendRecord(1);
  // Fetched before Sync(), which would discard this message on its way to the marker.
  const auto roundTrip = Next(kRoundTripMessage);
  ASSERT_TRUE(roundTrip);
  Sync();
  EXPECT_TRUE(state_.goEvent.IsSet());
  EXPECT_EQ(state_.passwordAccepted.load(), 1u);
}

TEST_F(SessionTest, ReadyAfterAModeChangeAsksForAFullPicture) {
  Present();
  // With this flag set, the same record 1 takes another path than in the test above: it clears the
  // flag and requests a refresh and a capture, and leaves goEvent unset.
  state_.awaitModeAck = 1;
  gateway_.SendRecord(1);
  Sync();
  EXPECT_EQ(state_.awaitModeAck.load(), 0u);
  EXPECT_TRUE(state_.refreshEvent.IsSet());
  EXPECT_EQ(state_.capturePending.load(), 1u);
  EXPECT_FALSE(state_.goEvent.IsSet());
}

TEST_F(SessionTest, RefreshIsIgnoredWhilePaused) {
  Present();
  // Set beforehand so that both outcomes can be seen: a refresh while paused leaves the event set,
  // and one that is obeyed resets it.
  state_.goEvent.Set();
  state_.paused = 1;
  gateway_.SendRecord(2);
  Sync();
  EXPECT_FALSE(state_.refreshEvent.IsSet());
  EXPECT_TRUE(state_.goEvent.IsSet());
  state_.paused = 0;
  gateway_.SendRecord(2);
  Sync();
  EXPECT_TRUE(state_.refreshEvent.IsSet());
  EXPECT_FALSE(state_.goEvent.IsSet());
}

TEST_F(SessionTest, AcceptedStartsPresentingAndSendsTheConnectedNotice) {
  Present();
  // Set beforehand, so the check below proves that the accepted record resets it.
  state_.stopEvent.Set();
  gateway_.SendRecord(3);
  ASSERT_TRUE(Next(kPresentationAcceptedMessage));
  EXPECT_FALSE(state_.stopEvent.IsSet());
  EXPECT_TRUE(state_.goEvent.IsSet());
  EXPECT_EQ(notices_, 1);

  // Accepted again after a mode change: the handshake moves on and no notice goes out.
  state_.modeChangePending = 1;
  gateway_.SendRecord(3);
  ASSERT_TRUE(Next(kPresentationAcceptedMessage));
  EXPECT_EQ(state_.modeChangePending.load(), 0u);
  EXPECT_EQ(state_.awaitModeAck.load(), 1u);
  EXPECT_EQ(notices_, 1);
}

TEST_F(SessionTest, QueueRankIsASignedNumberAndUnknownTypesAreIgnored) {
  Present();
  gateway_.SendRecord(0);
  gateway_.SendRecord(7);
  // Records are handled in order, so the arrival of this status shows that types 0 and 7 were
  // already passed over. As a signed byte 0xFE is 254 - 256 = -2.
  gateway_.SendRecord(6, 0xFE);
  const auto status = Next(kStatusTextMessage);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->text, "Rank -2");
  EXPECT_FALSE(state_.goEvent.IsSet());
  EXPECT_FALSE(state_.refreshEvent.IsSet());
}

TEST_F(SessionTest, RecordSplitAcrossWritesIsReadOnce) {
  Present();
  // Byte 12 holds the record type and byte 13 its value. The 16 bytes go out as 7 and 9, with a
  // pause that makes it likely that the receiver sees them as two pieces.
  std::uint8_t record[16] = {};
  record[12] = 6;
  record[13] = 5;
  gateway_.SendBytes(std::span(record, 7));
  std::this_thread::sleep_for(30ms);
  gateway_.SendBytes(std::span(record + 7, 9));
  const auto status = Next(kStatusTextMessage);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->text, "Rank 5");
  // The marker is understood only if the receiver is back on a record boundary, so this also
  // checks that no byte was left over or taken twice.
  Sync();
}

TEST_F(SessionTest, GatewayClosingEndsTheSession) {
  Present();
  gateway_.CloseConnection();
  const auto ended = Next(kSessionEndedMessage);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->wParam, 0u);
  EXPECT_EQ(ended->lParam, kReceiverEndedReason);
  session_.EndSession(ended->wParam);
  EXPECT_FALSE(session_.IsOpen());
}

TEST_F(SessionTest, RefusedPasswordEndsOnceWithTheReasonThenOnceMoreWithout) {
  Present();
  gateway_.SendRecord(5);
  const auto refused = Next(kSessionEndedMessage);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->wParam, kPasswordRefusedReason);
  EXPECT_EQ(state_.passwordAccepted.load(), 0u);

  session_.EndSession(refused->wParam);
  EXPECT_FALSE(session_.IsOpen());
  EXPECT_TRUE(state_.stopEvent.IsSet());
  // The receiver, left running, finds its socket closed and reports it.
  const auto again = Next(kSessionEndedMessage);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->wParam, kWaitFailedReason);
  EXPECT_EQ(again->lParam, kReceiverEndedReason);
  session_.EndSession(again->wParam);
  // An empty result takes two full seconds of silence, so a check that nothing arrives costs that
  // time.
  EXPECT_FALSE(Next(kSessionEndedMessage)) << "nothing more after the second end";

  // The session can be opened again.
  FakeGateway second;
  settings_.gatewayPort = second.Port();
  // Connected rather than AlreadyOpen shows that the two ends left the session closed.
  EXPECT_EQ(session_.ConnectSession(true, settings_, ""), ConnectResult::Connected);
}

TEST_F(SessionTest, EndingStopsTheReceiverSilentlyAndClearsTheSlots) {
  Present();
  // Values that differ from those expected after the end, so each check proves a reset. The
  // capture slot goes back to 1, while the filled count goes back to 0.
  state_.filledSlots = 3;
  state_.captureSlot = 4;
  state_.paused = 1;
  state_.goEvent.Set();
  session_.EndSession(kWaitFailedReason);
  EXPECT_FALSE(state_.goEvent.IsSet());
  EXPECT_EQ(state_.filledSlots.load(), 0);
  EXPECT_EQ(state_.captureSlot.load(), 1);
  EXPECT_EQ(state_.paused.load(), 0u);
  EXPECT_FALSE(Next(kSessionEndedMessage)) << "a receiver stopped by the program posts nothing";
  EXPECT_TRUE(gateway_.Read(1).empty()) << "the gateway sees the connection end";
}

TEST_F(SessionTest, SendAllDeliversLargeMessagesWhole) {
  Present();
  Bytes big(200'000);
  // The low byte of i * 31 runs through all 256 values before it repeats, so a piece out of place
  // shows unless it is shifted by a multiple of 256.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 31);
  // The gateway must read while the client sends: 200,000 bytes may not fit in the socket buffers,
  // and SendAll could then wait for room that never comes.
  auto reading = std::async(std::launch::async, [&] { return gateway_.Read(big.size()); });
  EXPECT_EQ(session_.SendAll(big), SendResult::Sent);
  EXPECT_EQ(reading.get(), big);
}

TEST_F(SessionTest, ControlMessagesAndExitWithoutSession) {
  EXPECT_EQ(session_.SendExit(), SendResult::Failed) << "no session open";
  Present();
  session_.SendNoData();
  EXPECT_EQ(session_.SendModeChange(0, 8), SendResult::Sent);
  EXPECT_EQ(session_.SendExit(), SendResult::Sent);
  // The three messages arrive as one run of 43 bytes with nothing between them. The mode change is
  // 17 letters and two code bytes, so the codes 0 and 8 lie at 13 + 17 = 30 and at 31, and the
  // exit text starts at 32.
  const Bytes sent = gateway_.Read(13 + 19 + 11);
  const std::string text(sent.begin(), sent.end());
  EXPECT_EQ(text.substr(0, 13), "KRBShowNoData");
  EXPECT_EQ(text.substr(13, 17), "KRBShowChangeMode");
  EXPECT_EQ(sent[30], 0);
  EXPECT_EQ(sent[31], 8);
  EXPECT_EQ(text.substr(32), "KRBShowEXIT");
}

}  // namespace
}  // namespace showcast::stream
