/*
 * Runs a real gateway loop in a thread and talks to it over loopback sockets, checking discovery
 * replies, session records, saved pictures, deadlines and the client cap. A test first changes
 * options_, then calls Start, and only then can ask the loop for its ports. In a session the
 * client sees record 4 on connecting, sends its info, and gets record 3 if accepted or 5 if the
 * password is refused; frames follow. Log lines arrive on the gateway's thread and are kept under
 * a mutex, so a test reads the lists directly only after Stop has joined that thread.
 */
#include "gateway/gateway_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "tests/gateway/loopback_peer.h"
#include "tests/gateway/png_reading.h"
#include "tests/gateway/wire_bytes.h"

namespace showcast::gateway {
namespace {

using testing::Bytes;
using testing::LoopbackTcpClient;
using testing::LoopbackUdpClient;
namespace fs = std::filesystem;

// A record as a client sees it on the wire: zeros but for the type and its argument.
protocol::GatewayRecord Record(std::uint8_t type, std::uint8_t argument = 0) {
  // Tests compare whole records, so a stray value in any byte other than 12 and 13 makes them
  // fail.
  protocol::GatewayRecord record{};
  record[12] = type;
  record[13] = argument;
  return record;
}

// Keeps zero bytes inside the text, but a plain literal loses them on its way into std::string.
// Callers that need a zero give the length themselves.
Bytes Datagram(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// The gateway runs in its own thread on loopback ports of the system's choosing.
class GatewayLoopTest : public ::testing::Test {
 protected:
  // The directory carries the test's name, so tests do not overwrite each other's picture. It is
  // cleared first in case an earlier run was cut short and left a picture behind.
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) /
           ("gateway-loop-" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    options_.bindAddress = "127.0.0.1";
    options_.udpPort = 0;
    options_.tcpPort = 0;
    options_.pngPath = (dir_ / "screen.png").string();
  }
  void TearDown() override {
    // The gateway may still save its last picture while stopping, so it has to be finished before
    // the directory is removed.
    Stop();
    fs::remove_all(dir_);
  }

  // Called by the tests and not by SetUp, so that they can set options first. After a Stop it can
  // be called again, and the new loop replaces the old one.
  void Start() {
    // Makes a log callback that appends to the given list. The list is captured by reference, so
    // the lines land in the fixture's own members.
    const auto keep = [this](std::vector<std::string>& lines) {
      return [this, &lines](const std::string& line) {
        const std::lock_guard lock(mutex_);
        lines.push_back(line);
      };
    };
    loop_.emplace(options_, GatewayLog{keep(events_), keep(problems_)});
    thread_ = std::thread([this] { loop_->Run(); });
  }
  void Stop() {
    // A joined thread is no longer joinable, so TearDown can call this again after a test that has
    // already stopped the gateway.
    if (!thread_.joinable()) return;
    loop_->RequestStop();
    thread_.join();
  }
  // Looks at events only; a line reported as a problem is not found here.
  bool Logged(const std::string& text) {
    const std::lock_guard lock(mutex_);
    for (const std::string& line : events_) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  fs::path dir_;
  GatewayOptions options_;
  std::optional<GatewayLoop> loop_;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> events_;
  std::vector<std::string> problems_;
};

TEST_F(GatewayLoopTest, RepliesToSearchesAndToNothingElse) {
  options_.identity.name = "Loopback";
  options_.session.password = "pw";
  Start();
  LoopbackUdpClient noticer;
  LoopbackUdpClient searcher;
  // The notices differ from a search only in their end: kind byte 1, kind byte 2 and no kind byte
  // at all. The fourth is 1400 bytes of filler. None of them may be answered.
  noticer.SendTo(loop_->UdpPort(), Datagram("RORURIZODIZU\x01"));
  noticer.SendTo(loop_->UdpPort(), Datagram("RORURIZODIZU\x02"));
  noticer.SendTo(loop_->UdpPort(), Datagram("RORURIZODIZU"));
  noticer.SendTo(loop_->UdpPort(), Bytes(1400, 'R'));
  // The length 13 is given because the kind byte of a search is zero, and the string would
  // otherwise end before it.
  searcher.SendTo(loop_->UdpPort(), Datagram(std::string("RORURIZODIZU\0", 13)));

  const auto reply = searcher.Receive();
  ASSERT_TRUE(reply.has_value());
  ASSERT_EQ(reply->size(), 78u);
  EXPECT_EQ(std::string(reply->begin(), reply->begin() + 12), "ZADEVESERVER");
  // The port travels low byte first. Port 14671, for example, is 0x4F then 0x39: 79 + 57 * 256 =
  // 14671.
  EXPECT_EQ((*reply)[27] | (*reply)[28] << 8, loop_->TcpPort()) << "the port really bound";
  // Nine bytes are compared, so the zero after the eight letters of the name is checked too.
  EXPECT_EQ(std::string(reply->begin() + 29, reply->begin() + 38), std::string("Loopback\0", 9));
  EXPECT_EQ((*reply)[65], 1) << "a password is set";
  // The gateway takes datagrams in order, so any reply to the notices would be here by now.
  EXPECT_FALSE(noticer.Receive(0).has_value());
}

TEST_F(GatewayLoopTest, RepliesNameTheAddressTheSearchCameToUnlessOneIsSet) {
  struct Case {
    const char* what;
    std::string bind;        // sessions; discovery listens on 0.0.0.0 throughout
    std::string advertised;  // --address, empty for none
    const char* sentTo;
    std::string expected;
  };
  // The searcher can only connect to a host's own address, so a search sent to the broadcast
  // address has to be answered with 127.0.0.1. A bound or configured address takes the place of
  // the one the search came to.
  const Case cases[] = {
      {"a search to 127.0.0.1", "0.0.0.0", "", "127.0.0.1", "127.0.0.1"},
      {"a search to another address of the loopback interface", "0.0.0.0", "", "127.0.0.2",
       "127.0.0.2"},
      {"a broadcast on the loopback interface", "0.0.0.0", "", "127.255.255.255", "127.0.0.1"},
      {"sessions bound to one address are advertised there", "127.0.0.1", "", "127.0.0.2",
       "127.0.0.1"},
      {"--address wins", "0.0.0.0", "10.9.8.7", "127.0.0.1", "10.9.8.7"},
  };
  for (const Case& c : cases) {
    options_.bindAddress = c.bind;
    options_.discoveryBindAddress = "0.0.0.0";
    options_.advertisedAddress = c.advertised;
    Start();
    LoopbackUdpClient searcher;
    searcher.SendTo(loop_->UdpPort(), Datagram(std::string("RORURIZODIZU\0", 13)), c.sentTo);
    const auto reply = searcher.Receive();
    // Stopping here, before the checks, lets the next round start a new thread. Assigning to a
    // std::thread that is still joinable would end the process.
    Stop();
    ASSERT_TRUE(reply.has_value()) << c.what;
    ASSERT_EQ(reply->size(), 78u) << c.what;
    const std::string field(reply->begin() + 12, reply->begin() + 27);
    EXPECT_EQ(field.substr(0, field.find('\0')), c.expected) << c.what;
    EXPECT_TRUE(Logged("replied with address " + c.expected)) << c.what;
  }
}

TEST_F(GatewayLoopTest, StreamsASessionAndSavesTheScreen) {
  // Saves after every frame, so the picture can be checked while the session is still open.
  options_.session.screenEveryFrames = 1;
  Start();
  LoopbackTcpClient client(loop_->TcpPort());
  ASSERT_TRUE(client.Connected());
  EXPECT_EQ(client.ReadRecord(), Record(4));
  client.Send(testing::InfoBytes(""));
  EXPECT_EQ(client.ReadRecord(), Record(3));
  // Bottom row red, green; top row blue, white; three bytes a pixel, blue first.
  client.Send(testing::RawFullFrame(2, 2, {0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255}));
  EXPECT_EQ(client.ReadRecord(), Record(1));
  EXPECT_TRUE(testing::ReadPng(options_.pngPath).has_value()) << "saved before the ready record";
  // With the first file gone, the picture read after Stop can only be one written at the end.
  fs::remove(options_.pngPath);

  client.Send(testing::ExitBytes());
  EXPECT_TRUE(client.ClosedByGateway());
  // The join also makes the later direct look at problems_ possible without the lock.
  Stop();
  const auto png = testing::ReadPng(options_.pngPath);
  ASSERT_TRUE(png.has_value()) << "the last picture is saved on the way out";
  EXPECT_EQ(png->width, 2u);
  EXPECT_EQ(png->height, 2u);
  // The PNG is top row first and red first, so both orders are reversed from what was sent: blue,
  // white, then red, green. The first pixel sent, 0 0 255, comes back as 255 0 0 at the start of
  // the second row.
  EXPECT_EQ(png->rgb, (Bytes{0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255, 0}));
  EXPECT_TRUE(Logged("client sent exit: 1 frames"));
  // The text after the check is evaluated only when it fails, so front is not called on an empty
  // list.
  EXPECT_TRUE(problems_.empty()) << problems_.front();
}

TEST_F(GatewayLoopTest, ConnectionsBeyondTheCapAreClosedAtOnce) {
  options_.maxClients = 1;
  Start();
  {
    LoopbackTcpClient first(loop_->TcpPort());
    // Reading this record first makes sure the gateway has taken the first client in before the
    // second one connects.
    EXPECT_EQ(first.ReadRecord(), Record(4));
    LoopbackTcpClient second(loop_->TcpPort());
    EXPECT_TRUE(second.ClosedByGateway()) << "closed without a record";
  }
  // The first client's close frees its place as soon as the gateway has read it.
  bool served = false;
  // The place is freed a little after the close, so early attempts may still be turned away. With
  // 10 ms between them, 200 attempts give the gateway about two seconds.
  for (int attempt = 0; attempt < 200 && !served; ++attempt) {
    LoopbackTcpClient next(loop_->TcpPort());
    served = next.ReadRecord() == Record(4);
    if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(served);
}

TEST_F(GatewayLoopTest, SilentClientsAreClosedAfterTheirDeadlines) {
  // Two different deadlines: 100 ms to send the info message, and 200 ms of silence once that has
  // been done. Both are short to keep the test quick.
  options_.session.infoTimeoutMs = 100;
  options_.session.idleTimeoutMs = 200;
  Start();
  LoopbackTcpClient unidentified(loop_->TcpPort());
  EXPECT_EQ(unidentified.ReadRecord(), Record(4));
  LoopbackTcpClient presenter(loop_->TcpPort());
  EXPECT_EQ(presenter.ReadRecord(), Record(4));
  presenter.Send(testing::InfoBytes(""));
  // Record 3 shows that the info was accepted, so from here on this client falls under the idle
  // limit, not the info limit.
  EXPECT_EQ(presenter.ReadRecord(), Record(3));
  EXPECT_TRUE(unidentified.ClosedByGateway());
  EXPECT_TRUE(presenter.ClosedByGateway());
  Stop();
  EXPECT_TRUE(Logged("no info message within 100 ms of connecting"));
  EXPECT_TRUE(Logged("no whole message for 200 ms"));
}

// The gateway's own end of a session is a close, never a reset, even while the client still
// sends: the client reads every record and then the end of the stream.
TEST_F(GatewayLoopTest, TheGatewayEndsSessionsCleanlyAndARefusedOneAtOnce) {
  options_.session.password = "secret";
  // Ends an accepted session after its first frame. In the second case below the large frame
  // behind it is then left unread, as it is after the refusal in the first.
  options_.session.closeAfterFrames = 1;
  Start();
  const Bytes frame = testing::RawFullFrame(2, 2, Bytes(12, 7));
  // A frame far larger than one read, so that most of it is still unread at the end.
  Bytes big = testing::RawFullFrame(512, 512, Bytes(512 * 512 * 3, 9));
  struct Case {
    const char* what;
    Bytes sent;
    std::vector<std::uint8_t> records;
    const char* logged;
  };
  // The large frame holds 512 * 512 * 3 = 786432 picture bytes. In the second case record 3 is the
  // last one: the scripted end comes in place of the record that would follow the frame.
  const Case cases[] = {
      {"a refused password",
       testing::Join({testing::InfoBytes("guess"), big}),
       {5},
       "password refused"},
      {"a scripted end after a frame",
       testing::Join({testing::InfoBytes("secret"), frame, big}),
       {3},
       "closed after 1 frames"},
  };
  for (const Case& c : cases) {
    LoopbackTcpClient client(loop_->TcpPort());
    EXPECT_EQ(client.ReadRecord(), Record(4)) << c.what;
    client.Send(c.sent);
    for (const std::uint8_t type : c.records)
      EXPECT_EQ(client.ReadRecord(), Record(type)) << c.what;
    // Closing a TCP socket with unread input normally sends a reset, which can destroy records the
    // client has not read yet. The large frame creates just that situation.
    EXPECT_TRUE(client.ClosedByGateway()) << c.what << ": closed without a reset, at once";
    EXPECT_TRUE(Logged(c.logged)) << c.what;
  }
}

// Connections that trickle bytes and reconnect as soon as they are closed, as many as the
// gateway serves, against a presenter that keeps trying: the presenter gets in within the info
// deadline, each time it tries.
TEST_F(GatewayLoopTest, TricklersNeverKeepAPresenterOutLongerThanTheInfoDeadline) {
  constexpr int kInfoTimeoutMs = 1500;
  // As many places as there are tricklers, so they can fill the gateway completely and the
  // presenter has to wait for one to be closed.
  options_.maxClients = 8;
  options_.session.infoTimeoutMs = kInfoTimeoutMs;
  Start();
  const std::uint16_t port = loop_->TcpPort();
  // A frame header announcing the largest frame, then a byte every 100 ms: never whole.
  Bytes header = testing::RawFullFrame(2, 2, {});
  // The payload length is stored low byte first: 0x00 + 0x9F * 256 + 0x24 * 65536 = 40704 +
  // 2359296 = 2400000. The picture itself was left empty, so only the header is sent.
  header[7] = 0x00;
  header[8] = 0x9F;
  header[9] = 0x24;  // 2 400 000
  std::atomic<bool> stop{false};
  std::atomic<int> connects{0};
  std::vector<std::thread> tricklers;
  for (int i = 0; i < 8; ++i) {
    tricklers.emplace_back([&] {
      // Reconnects as soon as the gateway closes the connection, until told to stop. The inner
      // loop waits 100 ms between single bytes, so a trickler is never silent but never completes
      // a message.
      while (!stop) {
        LoopbackTcpClient trickler(port);
        ++connects;
        trickler.Send(header);
        while (!stop && trickler.StaysOpen(100)) trickler.Send({0});
      }
    });
  }
  while (connects < 8) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  for (int attempt = 0; attempt < 3; ++attempt) {
    // The previous presenter has just disconnected; the pause gives the tricklers time to take its
    // place.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto started = std::chrono::steady_clock::now();
    bool accepted = false;
    // Ten seconds is far beyond the allowed 1500 ms. It only makes sure that a lasting lockout
    // fails the test and does not hang it.
    while (!accepted && std::chrono::steady_clock::now() - started < std::chrono::seconds(10)) {
      LoopbackTcpClient presenter(port);
      // A short wait, so that a connection which gets no first record is given up quickly and
      // tried again. Only record 3 after the info counts as getting in.
      if (presenter.ReadRecord(200) == Record(4)) {
        presenter.Send(testing::InfoBytes(""));
        accepted = presenter.ReadRecord() == Record(3);
      }
      if (!accepted) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const auto lockedOutMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - started)
                                 .count();
    EXPECT_TRUE(accepted) << "attempt " << attempt;
    EXPECT_LE(lockedOutMs, kInfoTimeoutMs) << "attempt " << attempt;
  }
  // The flag has to be set before joining, since the threads reconnect for as long as it is false.
  stop = true;
  for (std::thread& trickler : tricklers) trickler.join();
  // More connections than places means that some tricklers were really thrown out. Without that,
  // the presenter's success would prove nothing about the deadline.
  EXPECT_GT(connects, 8) << "the tricklers were closed and came back";
}

TEST_F(GatewayLoopTest, SplitAndUnknownRecordsStillArriveWhole) {
  options_.splitRecords = true;
  options_.session.unknownRecords = true;
  Start();
  LoopbackTcpClient client(loop_->TcpPort());
  // Records 0 and 7 come ahead of each ordinary record, both on connecting and after the info.
  // ReadRecord has to put the split pieces together for any of these comparisons to hold.
  EXPECT_EQ(client.ReadRecord(), Record(0));
  EXPECT_EQ(client.ReadRecord(), Record(7));
  EXPECT_EQ(client.ReadRecord(), Record(4));
  client.Send(testing::InfoBytes(""));
  EXPECT_EQ(client.ReadRecord(), Record(0));
  EXPECT_EQ(client.ReadRecord(), Record(7));
  EXPECT_EQ(client.ReadRecord(), Record(3));
}

TEST_F(GatewayLoopTest, BusyPortIsReportedInOneLine) {
  Start();
  GatewayOptions clash = options_;
  // Only the session port is fixed. The discovery port stays zero and gets a free number, so the
  // error has to come from the session socket.
  clash.tcpPort = loop_->TcpPort();
  try {
    // Sockets are bound in the constructor, so the clash shows up here as an exception without Run
    // being called.
    GatewayLoop second(clash, {});
    FAIL() << "bound a port already in use";
  } catch (const std::runtime_error& error) {
    const std::string what = error.what();
    EXPECT_NE(what.find("cannot bind the session socket to 127.0.0.1:" +
                        std::to_string(loop_->TcpPort())),
              std::string::npos)
        << what;
    // The message goes into a line-based log, so it must not contain a line break.
    EXPECT_EQ(what.find('\n'), std::string::npos);
  }
}

}  // namespace
}  // namespace showcast::gateway
