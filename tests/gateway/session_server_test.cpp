/*
 * Plays clients against a SessionServer without sockets: a test hands over the bytes one
 * connection would send, with a made-up time, and checks the effects that come back, namely the
 * records to deliver, the connections to close and the reason in the log. Start builds the server,
 * Open connects, and Send or Present feeds the stream. One call's effects may concern other
 * connections, as when a leaving presenter gives its turn to a waiting client. Time passes through
 * the millisecond arguments alone, so deadlines are checked to the millisecond with no waiting.
 */
#include "gateway/session_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "protocol/frame_format.h"
#include "tests/gateway/wire_bytes.h"

namespace showcast::gateway {
namespace {

using testing::Bytes;
using testing::ExitBytes;
using testing::InfoBytes;
using testing::Join;
using testing::ModeChangeBytes;
using testing::NoDataBytes;
using testing::RawFullFrame;
using testing::TextBytes;
using Records = std::vector<std::pair<int, int>>;  // type, argument

// A 2x2 picture in colour code 16, three bytes a pixel, bottom row first.
const Bytes kPicture = {0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255};
// Takes 32 bytes on the wire, so after the 22-byte info message and this frame the next message
// begins at byte 54. It has to stay below kPicture, because constants with run-time initialisers
// are set up in the order they stand in the file.
const Bytes kFrame = RawFullFrame(2, 2, kPicture);

class SessionServerTest : public ::testing::Test {
 protected:
  // Has to run before the other helpers, which take the server for granted. A second call replaces
  // the server and clears the log, so ids can be used afresh and EndLine does not meet an earlier
  // session with the same id.
  void Start(SessionSettings settings = {}) {
    log_.clear();
    server_.emplace(std::move(settings), [this](const std::string& line) { log_.push_back(line); });
  }

  Clock::time_point At(int ms) const { return start_ + std::chrono::milliseconds(ms); }

  SessionEffects Open(ConnectionId id, int ms = 0) {
    return server_->Open(id, "127.0.0.1:" + std::to_string(40000 + id), At(ms));
  }
  // The bytes stand for one read: they may hold several messages or part of one, which the server
  // completes from later calls.
  SessionEffects Send(ConnectionId id, const Bytes& bytes, int ms = 0) {
    return server_->Receive(id, bytes, At(ms));
  }

  // Keeps one connection's records in the order they go out. The first number is the record type:
  // 1 ready, 2 full picture wanted, 3 accepted, 4 info message wanted, 5 refused, 6 waiting, with
  // the rank as its argument.
  static Records RecordsFor(const SessionEffects& effects, ConnectionId id) {
    Records out;
    for (const OutgoingRecord& r : effects.records) {
      if (r.connection != id) continue;
      out.emplace_back(r.record[protocol::kRecordTypeOffset],
                       static_cast<std::int8_t>(r.record[protocol::kRecordArgumentOffset]));
    }
    return out;
  }
  // Asks for exactly one entry, so a connection listed for closing twice fails the tests that
  // expect an end.
  static bool Ended(const SessionEffects& effects, ConnectionId id) {
    return std::count(effects.ended.begin(), effects.ended.end(), id) == 1;
  }

  // The one log line that reports how a session ended.
  std::string EndLine(ConnectionId id) const {
    // The space and bracket after the number keep session 1 from matching the lines of session 10.
    const std::string prefix = "session " + std::to_string(id) + " (";
    std::string found;
    for (const std::string& line : log_) {
      if (line.rfind(prefix, 0) == 0 && line.find(" ended, ") != std::string::npos) {
        EXPECT_TRUE(found.empty()) << "ended twice: " << found << " / " << line;
        found = line;
      }
    }
    return found;
  }

  // Opens a session and sends its info message; returns what the info message caused.
  SessionEffects Present(ConnectionId id, int ms = 0, std::string_view password = "") {
    // What Open returns is dropped, so the info request does not show in the result and a first
    // presenter yields just {3, 0} under default settings.
    Open(id, ms);
    return Send(id, InfoBytes(password), ms);
  }

  std::optional<SessionServer> server_;
  std::vector<std::string> log_;
  Clock::time_point start_ = Clock::now();
};

TEST_F(SessionServerTest, AsksForTheInfoMessageOnConnectUnlessScriptedNotTo) {
  Start();
  EXPECT_EQ(RecordsFor(Open(1), 1), (Records{{4, 0}}));
  SessionSettings silent;
  silent.sendInfoRequest = false;
  Start(silent);
  EXPECT_TRUE(Open(1).records.empty());
  EXPECT_EQ(RecordsFor(Send(1, InfoBytes("")), 1), (Records{{3, 0}}))
      << "an info message is taken even when nobody asked for it";
}

// With no password configured, whatever the client sends is accepted. Otherwise the two must agree
// in full: a different case, an empty password, one character more (secret1) and a configured
// password that is just the beginning of the one sent (secre) all lead to a refusal. The
// 13-character pair shows that a password of that length still gets through.
TEST_F(SessionServerTest, PasswordDecidesBetweenAcceptAndRefusal) {
  struct Case {
    std::string configured;
    std::string sent;
    int reply;
  };
  const Case cases[] = {
      {"", "", 3},
      {"", "whatever", 3},
      {"secret", "secret", 3},
      {"secret", "Secret", 5},
      {"secret", "", 5},
      {"secret", "secret1", 5},
      {"secre", "secret", 5},
      {"1234567890123", "1234567890123", 3},
  };
  for (const Case& c : cases) {
    SessionSettings settings;
    settings.password = c.configured;
    Start(settings);
    const SessionEffects effects = Present(1, 0, c.sent);
    const std::string what = "configured '" + c.configured + "', sent '" + c.sent + "'";
    EXPECT_EQ(RecordsFor(effects, 1), (Records{{c.reply, 0}})) << what;
    EXPECT_EQ(Ended(effects, 1), c.reply == 5) << what << ": a refused client is closed at once";
  }
}

// The refusal has to cut off the rest of the same read as well as later reads: the frame behind
// the info message brings no record, and the junk brings no second close. The next client is then
// accepted at once instead of getting a rank.
TEST_F(SessionServerTest, RefusedClientIsClosedAtOnceAndHoldsNoTurn) {
  SessionSettings settings;
  settings.password = "secret";
  Start(settings);
  Open(1);
  // The wrong password and a frame in one read: nothing after the refusal is taken.
  const SessionEffects refused = Send(1, Join({InfoBytes("guess"), kFrame}));
  EXPECT_EQ(RecordsFor(refused, 1), (Records{{5, 0}})) << "the verdict goes before the close";
  EXPECT_TRUE(Ended(refused, 1));
  EXPECT_NE(EndLine(1).find("password refused"), std::string::npos) << EndLine(1);
  const SessionEffects junk = Send(1, TextBytes("junk that would end any other session"));
  EXPECT_TRUE(junk.records.empty());
  EXPECT_TRUE(junk.ended.empty()) << "the session is gone";

  EXPECT_EQ(RecordsFor(Present(2, 0, "secret"), 2), (Records{{3, 0}}))
      << "a refused client does not present";
}

// A rank is the place in the queue counted from 1, without the presenter. When client 2 leaves,
// client 3 goes from 2 to 1 and client 4 from 3 to 2, and both learn it from the effects of that
// disconnect, so a caller must deliver records to connections other than the one it reported.
TEST_F(SessionServerTest, WaitingClientsGetRanksThatMoveAndTakeTheirTurn) {
  Start();
  EXPECT_EQ(RecordsFor(Present(1), 1), (Records{{3, 0}}));
  EXPECT_EQ(RecordsFor(Present(2), 2), (Records{{6, 1}}));
  EXPECT_EQ(RecordsFor(Present(3), 3), (Records{{6, 2}}));
  EXPECT_EQ(RecordsFor(Present(4), 4), (Records{{6, 3}}));

  // Someone waiting leaves: only those behind it move up.
  const SessionEffects gone = server_->Disconnected(2, At(5));
  EXPECT_TRUE(RecordsFor(gone, 1).empty());
  EXPECT_EQ(RecordsFor(gone, 3), (Records{{6, 1}}));
  EXPECT_EQ(RecordsFor(gone, 4), (Records{{6, 2}}));

  // The presenter leaves: the next one presents.
  const SessionEffects exit = Send(1, ExitBytes(), 10);
  EXPECT_TRUE(Ended(exit, 1));
  EXPECT_EQ(RecordsFor(exit, 3), (Records{{3, 0}}));
  EXPECT_EQ(RecordsFor(exit, 4), (Records{{6, 1}}));
  EXPECT_EQ(RecordsFor(Send(3, kFrame, 20), 3), (Records{{1, 0}}));

  const SessionEffects closed = server_->Disconnected(3, At(30));
  EXPECT_TRUE(closed.ended.empty()) << "the client closed it; the gateway has nothing to close";
  EXPECT_EQ(RecordsFor(closed, 4), (Records{{3, 0}}));
}

// The offset in the log counts from the connection's first byte, so the frame begins at 22, right
// behind the info message. The client gets no record to explain the close, and the presenter hears
// nothing of it.
TEST_F(SessionServerTest, WaitingClientThatStreamsIsEnded) {
  Start();
  Present(1);
  Present(2);
  const SessionEffects effects = Send(2, kFrame);
  EXPECT_TRUE(Ended(effects, 2));
  EXPECT_TRUE(effects.records.empty());
  EXPECT_NE(EndLine(2).find("frame at byte 22 while waiting to present"), std::string::npos)
      << EndLine(2);
}

// Five messages in one read are answered in order: accepted for the info message, ready for the
// frame, the no-data message and the second frame, and no record for exit, which just closes. The
// logged byte count covers the whole stream, exit included.
TEST_F(SessionServerTest, ReadyFollowsEachFrameAndEachNoDataMessage) {
  Start();
  Open(1);
  const Bytes stream = Join({InfoBytes(""), kFrame, NoDataBytes(), kFrame, ExitBytes()});
  const SessionEffects effects = Send(1, stream, 0);
  EXPECT_EQ(RecordsFor(effects, 1), (Records{{3, 0}, {1, 0}, {1, 0}, {1, 0}}));
  EXPECT_TRUE(Ended(effects, 1));
  const std::string end = EndLine(1);
  EXPECT_NE(end.find("client sent exit"), std::string::npos) << end;
  EXPECT_NE(end.find("2 frames, 1 no-data, " + std::to_string(stream.size()) + " bytes"),
            std::string::npos)
      << end;
}

// One byte per read puts a cut at every possible place. The records gathered over all reads must
// be those of uncut messages, where the mode change alone yields two. The picture is compared as
// well, since badly joined parts could spoil pixels and still give the right records.
TEST_F(SessionServerTest, MessagesCutAnywhereAreTakenWhenWhole) {
  Start();
  Open(1);
  const Bytes stream = Join({InfoBytes(""), kFrame, NoDataBytes(), ModeChangeBytes(16), kFrame});
  Records records;
  for (const std::uint8_t byte : stream) {
    const Records some = RecordsFor(Send(1, Bytes{byte}), 1);
    records.insert(records.end(), some.begin(), some.end());
  }
  EXPECT_EQ(records, (Records{{3, 0}, {1, 0}, {1, 0}, {3, 0}, {1, 0}, {1, 0}}));
  const ScreenRebuilder* screen = server_->ProjectedScreen();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(Bytes(screen->Pixels().begin(), screen->Pixels().end()), kPicture);
}

// The second frame has 8 payload bytes for four pixels. Under code 16 the same rectangle takes 12,
// and a raw payload of the wrong length ends the session, so the ready record shows that the
// switch came into force before this frame was read.
TEST_F(SessionServerTest, ModeChangeIsAcceptedThenReadyAndSwitchesTheColourCode) {
  Start();
  Present(1);
  Send(1, kFrame);
  EXPECT_EQ(RecordsFor(Send(1, ModeChangeBytes(8)), 1), (Records{{3, 0}, {1, 0}}));
  // Two bytes a pixel from now on: the 24-bit picture would no longer fit its rectangle.
  const Bytes picture16 = {0x1F, 0x00, 0xE0, 0x07, 0x00, 0xF8, 0xFF, 0xFF};
  EXPECT_EQ(RecordsFor(Send(1, RawFullFrame(2, 2, picture16)), 1), (Records{{1, 0}}));
  EXPECT_EQ(server_->ProjectedScreen()->ColourCode(), 8);
}

// Codes 0, 1 and 2 lie below the allowed ones, 17 and 24 above. The frame sent along with the
// change must stay unanswered, as a ready record would mean that the server read on after
// refusing.
TEST_F(SessionServerTest, ModeChangeToACodeWithoutPicturesIsRefused) {
  for (const int code : {0, 1, 2, 17, 24}) {
    Start();
    Present(1);
    Send(1, kFrame);
    const SessionEffects effects =
        Send(1, Join({ModeChangeBytes(static_cast<std::uint8_t>(code)), kFrame}));
    EXPECT_TRUE(effects.records.empty()) << "neither accepted nor ready, code " << code;
    EXPECT_TRUE(Ended(effects, 1)) << code;
    EXPECT_NE(EndLine(1).find("mode change to colour code " + std::to_string(code) +
                              " refused: only 4, 8 and 16 carry pictures"),
              std::string::npos)
        << EndLine(1);
  }
}

// Runs the same stream lenient and then strict. kFrame passes both times because its four pixels
// all differ and leave nothing to shorten, so strict does not simply turn away raw frames. The
// flat frame begins at byte 54, behind 22 bytes of info message and 32 of kFrame.
TEST_F(SessionServerTest, StrictSessionEndsOnAFrameTheClientWouldNotSend) {
  // Eight equal pixels: the client's encoder makes one repeat token of them, never a raw frame.
  const Bytes flat = RawFullFrame(8, 1, Bytes(24, 0x42));
  for (const bool strict : {false, true}) {
    SessionSettings settings;
    settings.strict = strict;
    Start(settings);
    Present(1);
    EXPECT_EQ(RecordsFor(Send(1, kFrame), 1), (Records{{1, 0}})) << "a frame the client sends";
    const SessionEffects effects = Send(1, flat);
    EXPECT_EQ(Ended(effects, 1), strict);
    if (strict) {
      EXPECT_NE(EndLine(1).find("malformed stream at byte 54: raw payload that the client's "
                                "run-length encoder would have shortened"),
                std::string::npos)
          << EndLine(1);
    } else {
      EXPECT_EQ(RecordsFor(effects, 1), (Records{{1, 0}}));
    }
  }
}

// The limit counts waiting clients, not the presenter: with 2, clients 1 to 3 have a place and the
// fourth is closed without a record. Once client 2 leaves, client 3 moves to rank 1 and client 5
// takes rank 2. With 0 the first client still presents, and the second is closed at once.
TEST_F(SessionServerTest, QueueLimitClosesTheClientOneTooMany) {
  SessionSettings settings;
  settings.queueLimit = 2;
  Start(settings);
  Present(1);
  EXPECT_EQ(RecordsFor(Present(2), 2), (Records{{6, 1}}));
  EXPECT_EQ(RecordsFor(Present(3), 3), (Records{{6, 2}}));
  const SessionEffects full = Present(4);
  EXPECT_TRUE(full.records.empty());
  EXPECT_TRUE(Ended(full, 4));
  EXPECT_NE(EndLine(4).find("queue full: 2 clients already wait their turn"), std::string::npos)
      << EndLine(4);

  server_->Disconnected(2, At(10));
  EXPECT_EQ(RecordsFor(Present(5, 20), 5), (Records{{6, 2}})) << "a freed place is taken again";

  settings.queueLimit = 0;
  Start(settings);
  EXPECT_EQ(RecordsFor(Present(1), 1), (Records{{3, 0}})) << "nobody waits for a free gateway";
  EXPECT_TRUE(Ended(Present(2), 2));
}

// Waiting time runs from joining the queue: client 2 came at 100 ms and is due at 3100, client 3
// came at 200 and is due at 3200. Reaching the deadline counts as expired, one millisecond less
// does not.
TEST_F(SessionServerTest, WaitingClientsAreEndedAfterTheQueueTimeout) {
  SessionSettings settings;
  settings.idleTimeoutMs = 10000;
  settings.queueIdleTimeoutMs = 3000;
  Start(settings);
  Present(1, 0);
  Present(2, 100);
  Present(3, 200);
  EXPECT_EQ(server_->NextIdleDeadline(), At(3100));
  EXPECT_TRUE(server_->ExpireIdle(At(3099)).ended.empty());

  const SessionEffects first = server_->ExpireIdle(At(3100));
  EXPECT_EQ(first.ended, (std::vector<ConnectionId>{2}));
  EXPECT_EQ(RecordsFor(first, 3), (Records{{6, 1}}));
  EXPECT_TRUE(RecordsFor(first, 1).empty()) << "the presenter is not touched";
  EXPECT_NE(EndLine(2).find("waited 3000 ms for its turn"), std::string::npos) << EndLine(2);

  // The presenter leaves just before the last waiting client's time is up: its turn comes.
  const SessionEffects turn = Send(1, ExitBytes(), 3150);
  EXPECT_EQ(RecordsFor(turn, 3), (Records{{3, 0}}));
  EXPECT_TRUE(server_->ExpireIdle(At(3200)).ended.empty());
  // The turn at 3150 did away with the queue deadline of 3200 and started the idle time instead:
  // 3150 + 10000 = 13150.
  EXPECT_EQ(server_->NextIdleDeadline(), At(13150));
}

// Each case sends `before` to a new server, then the bad message with a no-data message behind it,
// whose ready record would betray a server that reads on. The offsets follow from `before`: 0 when
// it is empty, 22 after the info message, 54 after info message and frame. The wrong payload
// length is 12 bytes for a 2x1 picture, which takes 6.
TEST_F(SessionServerTest, BadOrMisplacedMessagesEndTheSessionWithAReason) {
  Bytes oversized = RawFullFrame(2, 2, kPicture);
  oversized.resize(protocol::kFrameHeaderBytes);  // only the header: its length is refused at once
  // Exceeds the buffer by a single byte, so a length check that is off by one would let this
  // header pass and fail the case.
  protocol::WriteFrameTotalLength(std::span(oversized).first<protocol::kFrameHeaderBytes>(),
                                  protocol::kFrameBufferBytes + 1);
  Bytes delta = kFrame;
  delta[11] = protocol::kFlagDelta | protocol::kFlagRaw;
  struct Case {
    Bytes before;  // sent first and answered normally
    Bytes bad;
    std::string reason;
  };
  const Case cases[] = {
      {InfoBytes(""), TextBytes("GET / HTTP/1.0\r\n"),
       "malformed stream at byte 22: bytes that begin no known message"},
      {InfoBytes(""), oversized, "malformed stream at byte 22: frame totalLength above"},
      {InfoBytes(""), delta, "malformed stream at byte 22: delta picture before any full picture"},
      {Join({InfoBytes(""), kFrame}), RawFullFrame(2, 1, kPicture),
       "malformed stream at byte 54: raw payload length differs"},
      {{}, kFrame, "frame at byte 0 before the info message"},
      {{}, NoDataBytes(), "no-data message at byte 0 before the info message"},
      {InfoBytes(""), InfoBytes(""), "info message at byte 22 after the info message"},
  };
  for (const Case& c : cases) {
    Start();
    Open(1);
    if (!c.before.empty()) {
      // No answer here would mean that the session is not in the state the bad message needs, so
      // the test stops.
      ASSERT_FALSE(Send(1, c.before).records.empty());
    }
    // Whatever follows the bad message is never looked at.
    const SessionEffects effects = Send(1, Join({c.bad, NoDataBytes()}));
    EXPECT_TRUE(effects.records.empty()) << c.reason;
    EXPECT_TRUE(Ended(effects, 1)) << c.reason;
    EXPECT_NE(EndLine(1).find(c.reason), std::string::npos) << EndLine(1);
    EXPECT_TRUE(Send(1, NoDataBytes()).records.empty()) << "the session is gone";
  }
}

// NextIdleDeadline names the earliest of several clocks: client 1 has 1000 ms from connecting,
// client 2 has until 1500, counted from its info message at 500. Client 3 joined the queue at 500
// too, but it outlives 1500 and gets the turn.
TEST_F(SessionServerTest, SilentSessionsTimeOutButWaitingOnesDoNot) {
  SessionSettings settings;
  settings.idleTimeoutMs = 1000;
  settings.infoTimeoutMs = 1000;
  Start(settings);
  Open(1, 0);       // never sends its info message
  Present(2, 500);  // presents, then falls silent
  Present(3, 500);  // waits for its turn
  EXPECT_EQ(server_->NextIdleDeadline(), At(1000));
  EXPECT_TRUE(server_->ExpireIdle(At(999)).ended.empty());

  const SessionEffects first = server_->ExpireIdle(At(1000));
  EXPECT_EQ(first.ended, (std::vector<ConnectionId>{1}));
  EXPECT_NE(EndLine(1).find("no info message within 1000 ms of connecting"), std::string::npos)
      << EndLine(1);
  EXPECT_EQ(server_->NextIdleDeadline(), At(1500));

  const SessionEffects second = server_->ExpireIdle(At(1500));
  EXPECT_EQ(second.ended, (std::vector<ConnectionId>{2}));
  EXPECT_EQ(RecordsFor(second, 3), (Records{{3, 0}}));
  EXPECT_EQ(server_->NextIdleDeadline(), At(2500)) << "the turn starts the clock";
  Send(3, NoDataBytes(), 2400);
  // The no-data message at 2400 moved the deadline from 2500 to 3400.
  EXPECT_TRUE(server_->ExpireIdle(At(2500)).ended.empty());
}

// Bytes that trickle in keep no session alive: only whole messages count, the info message has
// its deadline from the connect, and a message once begun must come at the minimum rate.
TEST_F(SessionServerTest, TrickledBytesHoldNoSessionOpen) {
  SessionSettings settings;
  settings.infoTimeoutMs = 1000;
  settings.idleTimeoutMs = 3000;
  settings.messageTimeoutMs = 500;
  settings.minBytesPerSecond = 1000;  // a byte a millisecond
  const Bytes info = InfoBytes("");
  const Bytes noData = NoDataBytes();
  // A frame announcing 2000 bytes: 500 ms plus 2000 ms at the minimum rate.
  Bytes bigFrame = RawFullFrame(2, 2, kPicture);
  // The length is stored low byte first: 2000 is 7 * 256 + 208, so byte 7 gets 208 and byte 8 gets
  // 7. The server goes by this announced length, although the picture it was built from is far
  // shorter.
  bigFrame[7] = 2000 & 0xFF;
  bigFrame[8] = 2000 >> 8;
  const Bytes bigHeader(bigFrame.begin(), bigFrame.begin() + protocol::kFrameHeaderBytes);

  struct Case {
    const char* what;
    bool presentFirst;  // the info message goes whole at 0 ms
    Bytes burst;        // sent whole at 100 ms
    Bytes trickled;     // then one byte every 100 ms, never making a message whole
    int endsAtMs;
    const char* reason;
  };
  // Where two limits apply, the earlier one counts: by the message rate, the frame before the info
  // message would have until 2600, but the info message is due at 1000.
  const Case cases[] = {
      {"an info message trickled",
       false,
       {},
       Bytes(info.begin(), info.end() - 1),
       1000,
       "no info message within 1000 ms of connecting"},
      {"a frame before the info message", false, bigHeader, Bytes(30, 0), 1000,
       "no info message within 1000 ms of connecting"},
      {"a no-data message trickled while presenting",
       true,
       {},
       Bytes(noData.begin(), noData.end() - 1),
       100 + 500,
       "a message not whole 500 ms after it began"},
      {"a long frame trickled while presenting", true, bigHeader, Bytes(30, 0), 100 + 500 + 2000,
       "a frame of 2000 bytes came slower than 1000 bytes/s"},
  };
  for (const Case& c : cases) {
    Start(settings);
    if (c.presentFirst) {
      Present(1);
    } else {
      Open(1);
    }
    Bytes bytes = c.burst;
    // Burst bytes share the time 100 ms; trickled ones follow in steps of 100, from 200 after a
    // burst or from 100 without one.
    std::vector<int> times(bytes.size(), 100);
    for (const std::uint8_t byte : c.trickled) {
      times.push_back(times.empty() ? 100 : times.back() + 100);
      bytes.push_back(byte);
    }
    // Every byte goes that comes before the deadline the server names.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      // Asked again before each byte, because a byte can bring a deadline into being, as the first
      // byte of a message does. For the long frame the bytes at 200 to 2500 ms are sent and the
      // one at 2600 is not.
      if (server_->NextIdleDeadline() <= At(times[i])) break;
      Send(1, Bytes{bytes[i]}, times[i]);
    }
    EXPECT_EQ(server_->NextIdleDeadline(), At(c.endsAtMs)) << c.what;
    EXPECT_TRUE(server_->ExpireIdle(At(c.endsAtMs - 1)).ended.empty()) << c.what;
    EXPECT_EQ(server_->ExpireIdle(At(c.endsAtMs)).ended, (std::vector<ConnectionId>{1})) << c.what;
    EXPECT_NE(EndLine(1).find(c.reason), std::string::npos) << c.what << ": " << EndLine(1);
  }

  // Whole messages do keep a presenter on, however long it presents.
  Start(settings);
  Present(1);
  // Gaps of 2500 ms stay within the idle time of 3000 ms. The last message comes at 20000, which
  // puts the end at 23000.
  for (int ms = 2500; ms <= 20000; ms += 2500) {
    EXPECT_TRUE(server_->ExpireIdle(At(ms)).ended.empty()) << ms;
    Send(1, noData, ms);
  }
  EXPECT_TRUE(server_->ExpireIdle(At(22999)).ended.empty());
  EXPECT_EQ(server_->ExpireIdle(At(23000)).ended, (std::vector<ConnectionId>{1}));
  EXPECT_NE(EndLine(1).find("no whole message for 3000 ms"), std::string::npos) << EndLine(1);
}

// The grace is 1000 ms although the info message has 5000, and shrinks to 300 when the info time
// is that short. Age is counted per session: client 2, opened at 0, goes at 1000, while client 3,
// opened at 500, is left alone at 1200 and goes at 1500. A presenter is no candidate, however long
// it has been silent.
TEST_F(SessionServerTest, EvictsTheLongestUnidentifiedSessionAfterItsGrace) {
  SessionSettings settings;
  settings.infoTimeoutMs = 5000;
  Start(settings);
  Present(1, 0);  // presents: never evicted
  Open(2, 0);
  Open(3, 500);
  EXPECT_EQ(server_->EvictUnidentified(At(999)), std::nullopt) << "too fresh to tell";
  EXPECT_EQ(server_->EvictUnidentified(At(1000)), ConnectionId{2});
  EXPECT_NE(EndLine(2).find("closed for a new connection: no info message in 1000 ms"),
            std::string::npos)
      << EndLine(2);
  EXPECT_EQ(server_->EvictUnidentified(At(1200)), std::nullopt);
  EXPECT_EQ(server_->EvictUnidentified(At(1500)), ConnectionId{3});
  EXPECT_EQ(server_->EvictUnidentified(At(9000)), std::nullopt);
  EXPECT_EQ(RecordsFor(Send(1, NoDataBytes(), 9000), 1), (Records{{1, 0}}))
      << "the presenter is untouched";

  settings.infoTimeoutMs = 300;
  Start(settings);
  Open(1, 0);
  EXPECT_EQ(server_->EvictUnidentified(At(300)), ConnectionId{1})
      << "a shorter info time is the grace";
}

// The second frame reaches the limit, so the close takes the place of its ready record.
TEST_F(SessionServerTest, CloseAfterFramesEndsTheSessionInsteadOfReady) {
  SessionSettings settings;
  settings.closeAfterFrames = 2;
  Start(settings);
  Present(1);
  EXPECT_EQ(RecordsFor(Send(1, kFrame), 1), (Records{{1, 0}}));
  const SessionEffects second = Send(1, kFrame);
  EXPECT_TRUE(second.records.empty());
  EXPECT_TRUE(Ended(second, 1));
  EXPECT_NE(EndLine(1).find("closed after 2 frames"), std::string::npos) << EndLine(1);
}

// Of the four frames, the second and fourth bring record 2 in front of ready. The no-data message
// between them is answered but not counted; otherwise the second request would already come after
// the third frame.
TEST_F(SessionServerTest, RefreshEveryFramesAsksForAFullPictureBeforeReady) {
  SessionSettings settings;
  settings.refreshEveryFrames = 2;
  Start(settings);
  Present(1);
  const Bytes frames = Join({kFrame, kFrame, NoDataBytes(), kFrame, kFrame});
  EXPECT_EQ(RecordsFor(Send(1, frames), 1),
            (Records{{1, 0}, {2, 0}, {1, 0}, {1, 0}, {1, 0}, {2, 0}, {1, 0}}));
}

// Types 0 and 7 go ahead of each real record, to the same connection and with argument 0; here
// they precede an info request, an acceptance and a rank.
TEST_F(SessionServerTest, UnknownRecordsPrecedeEveryRecord) {
  SessionSettings settings;
  settings.unknownRecords = true;
  Start(settings);
  EXPECT_EQ(RecordsFor(Open(1), 1), (Records{{0, 0}, {7, 0}, {4, 0}}));
  EXPECT_EQ(RecordsFor(Send(1, InfoBytes("")), 1), (Records{{0, 0}, {7, 0}, {3, 0}}));
  EXPECT_EQ(RecordsFor(Present(2), 2), (Records{{0, 0}, {7, 0}, {6, 1}}));
}

// The picture outlasts the session that sent it: it is null before the first frame, stays while
// client 2 is accepted, and changes with client 2's first frame. With a setting of 2, screenDue
// comes on the second and fourth frame overall, which are the second of client 1 and the second of
// client 2.
TEST_F(SessionServerTest, ProjectedScreenOutlivesItsPresenter) {
  SessionSettings settings;
  settings.screenEveryFrames = 2;
  Start(settings);
  EXPECT_EQ(server_->ProjectedScreen(), nullptr);
  Present(1);
  EXPECT_FALSE(Send(1, kFrame).screenDue);
  EXPECT_TRUE(Send(1, kFrame).screenDue);
  Send(1, ExitBytes());

  Present(2);
  const ScreenRebuilder* kept = server_->ProjectedScreen();
  ASSERT_NE(kept, nullptr) << "the new presenter has no picture yet";
  EXPECT_EQ(Bytes(kept->Pixels().begin(), kept->Pixels().end()), kPicture);

  const Bytes other = {9, 9, 9, 8, 8, 8};
  EXPECT_FALSE(Send(2, RawFullFrame(2, 1, other)).screenDue)
      << "frames are counted across sessions";
  // Fetched again instead of reading through `kept`, since a new presenter's frame may put another
  // object in its place.
  const ScreenRebuilder* current = server_->ProjectedScreen();
  EXPECT_EQ(Bytes(current->Pixels().begin(), current->Pixels().end()), other);
  EXPECT_TRUE(Send(2, kFrame).screenDue);
}

// Covers a presenting, a waiting and an unidentified session. With all of them gone there is no
// deadline left to name.
TEST_F(SessionServerTest, EndAllReportsEverySession) {
  Start();
  Present(1);
  Present(2);
  Open(3);
  server_->EndAll(At(100));
  EXPECT_EQ(server_->NextIdleDeadline(), std::nullopt);
  for (const ConnectionId id : {1u, 2u, 3u}) {
    EXPECT_NE(EndLine(id).find("gateway stopped"), std::string::npos) << EndLine(id);
  }
}

}  // namespace
}  // namespace showcast::gateway
