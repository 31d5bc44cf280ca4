// The session socket shared by the picture threads, the mode-change thread and the main thread,
// against scripted gateways on loopback: one that reads slowly and checks every message it gets
// with the gateway's own stream parser, and one that never reads.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "gateway/stream_parser.h"
#include "protocol/frame_format.h"
#include "showcast/stream/mode_change.h"
#include "showcast/stream/pipeline.h"
#include "showcast/stream/session.h"

namespace showcast {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::int32_t kWidth = 320;
constexpr std::int32_t kHeight = 240;

// Noise in the colour code asked for, so every frame goes raw and its size tells its pixel size.
class NoiseCapture : public stream::CapturePort {
 public:
  int GetScreenPixel(int fullHeight, int left, int top, int right, int bottom,
                     std::uint32_t* length, std::uint8_t* out, int incremental) override {
    ++calls;
    if (const int result = nextResult.exchange(stream::kCaptureOk); result != stream::kCaptureOk) {
      return result;
    }
    const auto colourCode = static_cast<std::uint8_t>(*length & 0xFF);
    const protocol::FrameRect rect{
        static_cast<std::uint16_t>(left), static_cast<std::uint16_t>(top),
        static_cast<std::uint16_t>(right), static_cast<std::uint16_t>(bottom)};
    *length = protocol::RawPictureBytes(colourCode, rect, fullHeight != 0 && incremental == 0);
    for (std::uint32_t i = 0; i < *length; ++i) out[i] = static_cast<std::uint8_t>(noise_());
    return stream::kCaptureOk;
  }
  int Initialize() override { return 0; }
  void Close() override {}

  std::atomic<int> nextResult{stream::kCaptureOk};
  std::atomic<int> calls{0};

 private:
  std::minstd_rand noise_{7};
};

// A gateway's end of one session on loopback.
class ScriptedGateway {
 public:
  explicit ScriptedGateway(int receiveBufferBytes = 0)
      : listener_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Set on the listener, the size is the accepted socket's from its first byte.
    if (receiveBufferBytes > 0) {
      setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof receiveBufferBytes);
    }
    socklen_t size = sizeof address;
    if (listener_ < 0 ||
        bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 1) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      throw std::runtime_error("scripted gateway cannot listen on loopback");
    }
    port_ = ntohs(address.sin_port);
  }
  ~ScriptedGateway() {
    if (connection_ >= 0) close(connection_);
    close(listener_);
  }
  ScriptedGateway(const ScriptedGateway&) = delete;
  ScriptedGateway& operator=(const ScriptedGateway&) = delete;

  std::uint16_t Port() const { return port_; }
  bool Accept() {
    pollfd waiting{listener_, POLLIN, 0};
    if (poll(&waiting, 1, 2000) != 1) return false;
    connection_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    return connection_ >= 0;
  }
  void SendRecord(std::uint8_t type) {
    std::uint8_t record[16] = {};
    record[12] = type;
    // The client may already have gone; the script then simply ends.
    [[maybe_unused]] const ssize_t sent = send(connection_, record, sizeof record, MSG_NOSIGNAL);
  }
  // Bytes the gateway has been sent and not read.
  int Unread() const {
    int bytes = 0;
    ioctl(connection_, FIONREAD, &bytes);
    return bytes;
  }

  // The next whole message, read a little at a time; kind None when the client went quiet or
  // closed, with `error` set when the stream stopped parsing.
  gateway::ClientMessage ReadMessage(std::string& error) {
    for (;;) {
      const gateway::ParseOutcome outcome = gateway::ParseClientMessage(pending_);
      if (outcome.status == gateway::ParseStatus::Error) {
        error = "the stream stopped parsing after " + std::to_string(messages_) + " messages";
        return {};
      }
      if (outcome.status == gateway::ParseStatus::Complete) {
        gateway::ClientMessage message = outcome.message;
        // The payload views the bytes about to be dropped; only its size is kept.
        lastPayloadBytes_ = message.payload.size();
        message.payload = {};
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(message.size));
        ++messages_;
        return message;
      }
      pollfd readable{connection_, POLLIN, 0};
      if (poll(&readable, 1, 2000) != 1) return {};
      std::uint8_t chunk[8192];
      const ssize_t got = recv(connection_, chunk, sizeof chunk, 0);
      if (got <= 0) return {};
      pending_.insert(pending_.end(), chunk, chunk + got);
      // A slow reader: the client's writes back up while a long frame is on its way.
      std::this_thread::sleep_for(200us);
    }
  }
  std::size_t LastPayloadBytes() const { return lastPayloadBytes_; }
  // Closes the gateway's end, as a gateway does after the exit message.
  void Close() { shutdown(connection_, SHUT_RDWR); }
  // Drops the connection with a reset, as a gateway that loses power or crashes does.
  void Reset() {
    const linger abort{1, 0};
    setsockopt(connection_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    close(connection_);
    connection_ = -1;
  }

 private:
  int listener_ = -1;
  int connection_ = -1;
  std::uint16_t port_ = 0;
  std::vector<std::uint8_t> pending_;
  std::size_t messages_ = 0;
  std::size_t lastPayloadBytes_ = 0;
};

// The client side of one presentation: state, session, pipeline and the main window's queue.
struct Presenter {
  explicit Presenter(std::uint16_t port, std::uint8_t colourCode,
                     platform::Milliseconds sendTimeout = platform::Milliseconds(10'000)) {
    state.colourCode = colourCode;
    state.resolutionCode = 0;
    settings.gatewayAddress = "127.0.0.1";
    settings.gatewayPort = port;
    settings.sendTimeout = sendTimeout;
  }
  // The program's way out: pictures stop, the exit message if it can go, shutdown, joins, close.
  void Leave() {
    state.goEvent.Reset();
    state.stopEvent.Set();
    session.Leave();
    pipeline.Stop();
    session.EndSession(0);
  }
  // The session-ended notices of failed picture writes taken from the queue so far.
  int WriteFailures() {
    while (auto message = queue.TryTake()) {
      if (message->number == stream::kSessionEndedMessage &&
          message->lParam == stream::kWriteFailedReason) {
        ++writeFailures_;
      }
    }
    return writeFailures_;
  }
  // The first session-ended notice waiting in the queue, if any.
  std::optional<platform::Message> SessionEnded() {
    while (auto message = queue.TryTake()) {
      if (message->number == stream::kSessionEndedMessage) return message;
    }
    return std::nullopt;
  }

  stream::StreamingState state;
  platform::MessageQueue queue;
  stream::Session session{state, queue, platform::SystemClock(), nullptr};
  stream::SessionSettings settings;
  NoiseCapture capture;
  stream::Pipeline pipeline{state, session, capture, queue, {}, kWidth, kHeight};

 private:
  int writeFailures_ = 0;
};

// Starts the pictures and connects: the gateway accepts the connection and asks for the info
// message, which is where every scripted session here begins.
void ConnectThroughTheInfoRequest(Presenter& presenter, ScriptedGateway& gateway) {
  presenter.pipeline.Start();
  auto connecting = std::async(std::launch::async, [&] {
    return presenter.session.ConnectSession(false, presenter.settings, "");
  });
  ASSERT_TRUE(gateway.Accept());
  gateway.SendRecord(4);
  ASSERT_EQ(connecting.get(), stream::ConnectResult::Connected);
}

// What the slow gateway saw, message by message.
struct Transcript {
  std::string error;
  std::vector<std::uint8_t> frameModes;  // the gateway's colour code for each frame
  int modeChangesTaken = 0;
  bool exitSeen = false;
};

// Answers like a gateway: asks for the info, accepts, a ready record after every frame, takes
// each new picture mode once; checks that every raw frame has its picture mode's size.
Transcript RunSlowGateway(ScriptedGateway& gateway, std::uint8_t colourCode,
                          std::atomic<int>& framesRead) {
  Transcript transcript;
  gateway.SendRecord(4);
  for (;;) {
    const gateway::ClientMessage message = gateway.ReadMessage(transcript.error);
    switch (message.kind) {
      case gateway::MessageKind::Info:
        gateway.SendRecord(3);
        break;
      case gateway::MessageKind::Frame: {
        const bool full = !message.header.IsDelta();
        if (message.header.IsRaw() &&
            gateway.LastPayloadBytes() !=
                protocol::RawPictureBytes(colourCode, message.header.rect, full)) {
          transcript.error = "a frame of " + std::to_string(gateway.LastPayloadBytes()) +
                             " bytes in colour code " + std::to_string(colourCode);
          return transcript;
        }
        transcript.frameModes.push_back(colourCode);
        ++framesRead;
        gateway.SendRecord(1);
        break;
      }
      case gateway::MessageKind::ModeChange:
        if (message.colourCode != colourCode) {
          colourCode = message.colourCode;
          ++transcript.modeChangesTaken;
          gateway.SendRecord(3);
        }
        break;
      case gateway::MessageKind::NoData:
        break;
      case gateway::MessageKind::Exit:
        transcript.exitSeen = true;
        return transcript;
      case gateway::MessageKind::None:
        return transcript;
    }
  }
}

// Capture ticks, as the main window's timer gives them, until `done` says enough.
template <typename Done>
bool TickUntil(stream::Pipeline& pipeline, Done done, Clock::time_point deadline) {
  while (!done()) {
    if (Clock::now() > deadline) return false;
    pipeline.OnCaptureTick();
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Mode changes pump no-data messages every step while frames are being written; a gateway that
// reads slowly keeps each frame's pieces on their way long enough for a message to land among
// them unless the writes are serialised. The stream must parse throughout, and every frame must
// carry the pixel size of the mode the gateway was in when it arrived.
TEST(SessionSocket, SlowReaderGetsWholeMessagesThroughModeChanges) {
  ScriptedGateway gateway;
  Presenter presenter(gateway.Port(), 16);
  presenter.pipeline.Start();
  auto connecting = std::async(std::launch::async, [&] {
    return presenter.session.ConnectSession(false, presenter.settings, "");
  });
  ASSERT_TRUE(gateway.Accept());
  std::atomic<int> framesRead{0};
  auto transcript =
      std::async(std::launch::async, [&] { return RunSlowGateway(gateway, 16, framesRead); });
  ASSERT_EQ(connecting.get(), stream::ConnectResult::Connected);

  // The client's side, until enough frames went through both changes or the gateway gave up.
  const auto gatewayGone = [&] { return transcript.wait_for(0s) == std::future_status::ready; };
  const bool drove = [&] {
    const auto deadline = Clock::now() + 20s;
    int framesWanted = 4;
    for (const std::uint8_t next : {std::uint8_t{4}, std::uint8_t{8}}) {
      if (!TickUntil(
              presenter.pipeline, [&] { return framesRead >= framesWanted || gatewayGone(); },
              deadline) ||
          gatewayGone()) {
        return false;
      }
      presenter.state.colourCode = next;
      presenter.state.modeChangePending = 1;
      auto changed = std::async(std::launch::async, [&] {
        return stream::RunModeChange(presenter.state, presenter.session, presenter.queue,
                                     platform::SystemClock(), {1ms, 5000});
      });
      // The handshake is bounded by its own limits.
      TickUntil(
          presenter.pipeline, [&] { return changed.wait_for(0s) == std::future_status::ready; },
          Clock::time_point::max());
      if (!changed.get()) return false;
      framesWanted = framesRead + 4;
    }
    return TickUntil(
               presenter.pipeline, [&] { return framesRead >= framesWanted || gatewayGone(); },
               deadline) &&
           !gatewayGone();
  }();
  presenter.Leave();

  const Transcript seen = transcript.get();
  EXPECT_EQ(seen.error, "");
  EXPECT_TRUE(drove) << "both picture modes were taken and frames went on in each";
  EXPECT_EQ(seen.modeChangesTaken, 2);
  EXPECT_TRUE(seen.exitSeen) << "a gateway that reads gets the exit message";
  for (const int mode : {16, 4, 8}) {
    EXPECT_NE(std::find(seen.frameModes.begin(), seen.frameModes.end(), mode),
              seen.frameModes.end())
        << "no frame in colour code " << mode;
  }
  EXPECT_FALSE(presenter.SessionEnded()) << "nothing failed";
}

// A gateway that keeps granting frames and never reads: the sender ends up blocked in a write
// that only the socket's send time-out, set long here, would end.
class DeafGateway : public ::testing::Test {
 protected:
  // Presents until frames stop getting through although ready records keep coming. `beforeAccept`
  // runs just before the gateway accepts the presentation.
  void StickTheSender(const std::function<void()>& beforeAccept = [] {}) {
    ASSERT_NO_FATAL_FAILURE(ConnectThroughTheInfoRequest(presenter_, gateway_));
    beforeAccept();
    gateway_.SendRecord(3);
    const auto deadline = Clock::now() + 20s;
    std::uint64_t lastFrames = ~0ull;
    auto unchangedSince = Clock::now();
    while (Clock::now() - unchangedSince < 300ms || gateway_.Unread() == 0) {
      ASSERT_LT(Clock::now(), deadline) << "the sender never got stuck";
      if (presenter_.pipeline.FramesSent() != lastFrames) {
        lastFrames = presenter_.pipeline.FramesSent();
        unchangedSince = Clock::now();
      }
      presenter_.pipeline.OnCaptureTick();
      gateway_.SendRecord(1);
      std::this_thread::sleep_for(2ms);
    }
  }
  // Leaves on another thread; false if that took longer than any bounded leave could.
  bool LeaveWithinBound() {
    auto leaving = std::async(std::launch::async, [&] { presenter_.Leave(); });
    return leaving.wait_for(10s) == std::future_status::ready;
  }

  ScriptedGateway gateway_{4096};
  Presenter presenter_{gateway_.Port(), 16, platform::Milliseconds(60'000)};
};

TEST_F(DeafGateway, LeavingDoesNotWaitForTheBlockedWrite) {
  ASSERT_NO_FATAL_FAILURE(StickTheSender());
  ASSERT_TRUE(LeaveWithinBound()) << "leaving waited for the blocked write";
  EXPECT_FALSE(presenter_.session.IsOpen());
  EXPECT_FALSE(presenter_.SessionEnded())
      << "a write cut short by the program's own stop is not the gateway's failure";
}

// An earlier handshake may leave the parked flag behind; a sender that has since started a frame
// is not parked, so the next mode change must wait for it (and here give up) rather than go on
// to write while the frame is still on its way.
TEST_F(DeafGateway, ModeChangeWaitsForASenderStuckInAFrame) {
  ASSERT_NO_FATAL_FAILURE(StickTheSender([&] { presenter_.state.senderParked = 1; }));
  presenter_.state.colourCode = 4;
  presenter_.state.modeChangePending = 1;
  auto changed = std::async(std::launch::async, [&] {
    return stream::RunModeChange(presenter_.state, presenter_.session, presenter_.queue,
                                 platform::SystemClock(), {1ms, 50});
  });
  const bool ended = changed.wait_for(10s) == std::future_status::ready;
  EXPECT_TRUE(ended) << "the mode change went on to write behind the stuck frame";
  EXPECT_FALSE(presenter_.state.refreshEvent.IsSet()) << "the frame on its way was dropped";
  ASSERT_TRUE(LeaveWithinBound());
  if (ended) {
    EXPECT_FALSE(changed.get());
  }
  const auto sessionEnded = presenter_.SessionEnded();
  ASSERT_TRUE(sessionEnded);
  EXPECT_EQ(sessionEnded->lParam, stream::kModeChangeUnansweredReason);
}

// Capture ticks on a thread of their own for as long as it lives, so a frame always waits.
class Ticker {
 public:
  explicit Ticker(stream::Pipeline& pipeline)
      : thread_([this, &pipeline] {
          while (!stop_) {
            pipeline.OnCaptureTick();
            std::this_thread::sleep_for(2ms);
          }
        }) {}
  ~Ticker() {
    stop_ = true;
    thread_.join();
  }
  Ticker(const Ticker&) = delete;
  Ticker& operator=(const Ticker&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Connects the presenter to the scripted gateway and has it accepted.
void AcceptPresenter(ScriptedGateway& gateway, Presenter& presenter) {
  ASSERT_NO_FATAL_FAILURE(ConnectThroughTheInfoRequest(presenter, gateway));
  std::string error;
  ASSERT_EQ(gateway.ReadMessage(error).kind, gateway::MessageKind::Info);
  gateway.SendRecord(3);
}

// A gateway may answer a frame with a refresh record and only later with the frame's ready
// record. The refresh's picture waits for that ready record: sent at once, the late ready would
// let one more frame follow, and every refresh would add another frame in flight until the
// gateway's reading, not its ready records, set the pace. A gateway that answers with the
// refresh alone still gets the picture, after a bound.
TEST(SessionSocket, ARefreshKeepsOneFrameInFlight) {
  ScriptedGateway gateway;
  Presenter presenter(gateway.Port(), 16);
  ASSERT_NO_FATAL_FAILURE(AcceptPresenter(gateway, presenter));
  const Ticker ticker(presenter.pipeline);
  std::string error;
  const auto quietFor = [&](std::chrono::milliseconds time) {
    std::this_thread::sleep_for(time);
    return gateway.Unread() == 0;
  };

  ASSERT_EQ(gateway.ReadMessage(error).kind, gateway::MessageKind::Frame);
  gateway.SendRecord(2);
  EXPECT_TRUE(quietFor(300ms)) << "the refresh's picture went before the ready record owed";
  gateway.SendRecord(1);
  const gateway::ClientMessage refreshed = gateway.ReadMessage(error);
  ASSERT_EQ(refreshed.kind, gateway::MessageKind::Frame) << error;
  EXPECT_FALSE(refreshed.header.IsDelta()) << "the refresh's picture is a full one";
  EXPECT_TRUE(quietFor(300ms)) << "a second frame went without a ready record";

  gateway.SendRecord(1);
  ASSERT_EQ(gateway.ReadMessage(error).kind, gateway::MessageKind::Frame);
  const auto refreshedAt = Clock::now();
  gateway.SendRecord(2);
  const gateway::ClientMessage alone = gateway.ReadMessage(error);
  ASSERT_EQ(alone.kind, gateway::MessageKind::Frame) << "a refresh alone still gets its picture";
  EXPECT_FALSE(alone.header.IsDelta());
  EXPECT_GE(Clock::now() - refreshedAt, 900ms) << "it waited for the ready record first";
  presenter.Leave();
}

// Frames still in the socket's buffers when the program leaves reach a gateway that reads them
// late, and the exit message after them: leaving shuts the write side and waits for the
// gateway's close instead of resetting the connection, which would throw them away.
TEST(SessionSocket, LeavingDeliversEveryFrameWrittenToAGatewayThatReadsLate) {
  ScriptedGateway gateway(4096);
  Presenter presenter(gateway.Port(), 16);
  ASSERT_NO_FATAL_FAILURE(AcceptPresenter(gateway, presenter));
  {
    const Ticker ticker(presenter.pipeline);
    // Ready records for frames the gateway has not read yet, until the buffers are full.
    const auto deadline = Clock::now() + 10s;
    while (gateway.Unread() < 2048 && Clock::now() < deadline) {
      gateway.SendRecord(1);
      std::this_thread::sleep_for(5ms);
    }
    for (int i = 0; i < 10; ++i) {
      gateway.SendRecord(1);
      std::this_thread::sleep_for(5ms);
    }
  }
  ASSERT_GT(presenter.pipeline.FramesSent(), 1u);
  // The gateway starts to read only as the program leaves, and closes after the exit message.
  auto reading = std::async(std::launch::async, [&] {
    std::string error;
    std::uint64_t frames = 0;
    for (;;) {
      const gateway::ClientMessage message = gateway.ReadMessage(error);
      if (message.kind == gateway::MessageKind::Frame) ++frames;
      if (message.kind == gateway::MessageKind::Exit) {
        gateway.Close();
        return std::optional(frames);
      }
      if (message.kind == gateway::MessageKind::None) return std::optional<std::uint64_t>();
    }
  });
  presenter.state.goEvent.Reset();
  presenter.state.stopEvent.Set();
  EXPECT_TRUE(presenter.session.Leave()) << "the gateway closed within the bound";
  presenter.pipeline.Stop();
  presenter.session.EndSession(0);
  const std::optional<std::uint64_t> framesRead = reading.get();
  ASSERT_TRUE(framesRead) << "the exit message never came";
  EXPECT_EQ(*framesRead, presenter.pipeline.FramesSent());
}

// A capture that fails or asks to stop must not leave its request pending: every later tick
// would then skip capturing for good.
// A gateway that drops the connection mid-presentation: the write that fails tells the window
// once, and a ready record that was already on its way (set here by hand, as the receiver would)
// must not have the frame written again behind the one cut short.
TEST(SessionSocket, AFailedWriteEndsTheSenderSoNoFrameFollowsTheBrokenOne) {
  ScriptedGateway gateway;
  Presenter presenter(gateway.Port(), 16);
  ASSERT_NO_FATAL_FAILURE(ConnectThroughTheInfoRequest(presenter, gateway));
  gateway.SendRecord(3);
  gateway.Reset();

  const auto deadline = Clock::now() + 10s;
  ASSERT_TRUE(TickUntil(
      presenter.pipeline,
      [&] {
        presenter.state.goEvent.Set();
        return presenter.WriteFailures() > 0;
      },
      deadline))
      << "no write failed after the gateway reset the connection";
  for (int tick = 0; tick < 50; ++tick) {
    presenter.state.goEvent.Set();
    presenter.pipeline.OnCaptureTick();
    std::this_thread::sleep_for(4ms);
  }
  EXPECT_EQ(presenter.WriteFailures(), 1) << "a frame was written again after a failed write";
  presenter.Leave();
}

TEST(SessionSocket, FailedRefreshCaptureLeavesNoRequestPending) {
  for (const int result : {stream::kCaptureFailed, stream::kCaptureStop, 7}) {
    Presenter presenter(0, 8);
    presenter.capture.nextResult = result;
    presenter.pipeline.Start();
    presenter.state.refreshEvent.Set();
    const auto deadline = Clock::now() + 5s;
    while ((presenter.capture.calls < 1 || presenter.state.capturePending != 0) &&
           Clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(presenter.state.capturePending.load(), 0u) << "result " << result;
    presenter.pipeline.OnCaptureTick();
    while (presenter.capture.calls < 2 && Clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(presenter.capture.calls.load(), 2) << "the next tick captures; result " << result;
    presenter.pipeline.Stop();
  }
}

}  // namespace
}  // namespace showcast
