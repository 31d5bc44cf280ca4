// The pipeline against the gateway emulator on loopback: what the gateway rebuilds must equal,
// byte for byte, the last picture the pipeline captured.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "gateway/gateway_loop.h"
#include "gateway/saved_stream.h"
#include "gateway/screen_rebuilder.h"
#include "outside/hooks/hooks_api.h"
#include "outside/projector/pixel_convert.h"
#include "outside/projector/virtual_backend.h"
#include "outside/projector/virtual_scene.h"
#include "platform/sim_windows.h"
#include "protocol/frame_format.h"
#include "showcast/stream/mode_change.h"
#include "showcast/stream/pipeline.h"
#include "tests/gateway/png_reading.h"

namespace showcast {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::uint16_t kWidth = 800;
constexpr std::uint16_t kHeight = 600;

// `screen` as the gateway would show it after a full picture in colourCode, through the same
// decoder.
std::vector<std::uint8_t> GatewayRgb(const projector::ScreenImage& screen,
                                     std::uint8_t colourCode) {
  std::vector<std::uint8_t> picture(protocol::kMaxPayloadBytes);
  picture.resize(
      projector::WriteStreamPicture(screen, {0, 0, kWidth, kHeight}, colourCode, true, picture)
          .bytesWritten);
  gateway::ScreenRebuilder rebuilt(colourCode);
  std::vector<std::uint8_t> frame(protocol::kFrameHeaderBytes);
  protocol::WriteFrameHeader(
      {static_cast<std::uint32_t>(protocol::kFrameHeaderBytes + picture.size()),
       protocol::kFlagRaw,
       {0, 0, kWidth, kHeight}},
      std::span(frame).first<protocol::kFrameHeaderBytes>());
  frame.insert(frame.end(), picture.begin(), picture.end());
  EXPECT_EQ(gateway::ReplayStream(frame, rebuilt).error, protocol::DecodeError::None);
  return rebuilt.ToRgb();
}

// The virtual screen, one scene frame per capture, keeping the last whole picture it showed.
class VirtualCapture : public stream::CapturePort {
 public:
  VirtualCapture() : script_(projector::MakeDemoPresentation(kWidth, kHeight, 7)) {}

  int GetScreenPixel(int, int left, int top, int right, int bottom, std::uint32_t* length,
                     std::uint8_t* out, int incremental) override {
    if (failNext.exchange(false)) return stream::kCaptureFailed;
    if (stopNow.load()) return stream::kCaptureStop;
    const auto colourCode = static_cast<std::uint8_t>(*length & 0xFF);
    script_.Render(frame_++, screen_);
    const protocol::FrameRect rect{
        static_cast<std::uint16_t>(left), static_cast<std::uint16_t>(top),
        static_cast<std::uint16_t>(right), static_cast<std::uint16_t>(bottom)};
    const auto written = projector::WriteStreamPicture(screen_, rect, colourCode, incremental == 0,
                                                       std::span(out, protocol::kMaxPayloadBytes));
    if (written.error != projector::ConvertError::None) return stream::kCaptureFailed;
    std::lock_guard lock(mutex_);
    last_ = screen_;
    lastColourCode_ = colourCode;
    lastRect_ = rect;
    *length = written.bytesWritten;
    ++captures;
    return stream::kCaptureOk;
  }
  int Initialize() override {
    ++initialised;
    return 0;
  }
  void Close() override {}

  // The rectangle of the last capture.
  protocol::FrameRect LastRect() {
    std::lock_guard lock(mutex_);
    return lastRect_;
  }

  // The last picture as the gateway would show it.
  std::vector<std::uint8_t> LastRgb() {
    std::lock_guard lock(mutex_);
    return GatewayRgb(last_, lastColourCode_);
  }

  std::atomic<bool> failNext{false};
  std::atomic<bool> stopNow{false};
  std::atomic<int> captures{0};
  std::atomic<int> initialised{0};

 private:
  projector::PresentationScript script_;
  std::uint32_t frame_ = 0;
  projector::ScreenImage screen_;
  std::mutex mutex_;
  projector::ScreenImage last_;
  std::uint8_t lastColourCode_ = 0;
  protocol::FrameRect lastRect_{};
};

// A live virtual screen as the program captures it, its painted rows reported through the hook
// library as libProjector reports them.
class LiveCapture : public stream::CapturePort {
 public:
  explicit LiveCapture(std::string_view screen)
      : backend_(*projector::ParseVirtualScreen(screen),
                 [this](const projector::ScreenImage& previousFrame,
                        const projector::ScreenImage& currentFrame) {
                   PostVirtualFrameChange(previousFrame.pixels.data(), currentFrame.pixels.data(),
                                          currentFrame.widthPx, currentFrame.heightPx);
                   ++framesPainted;
                 }) {}

  int GetScreenPixel(int, int left, int top, int right, int bottom, std::uint32_t* length,
                     std::uint8_t* out, int incremental) override {
    const auto colourCode = static_cast<std::uint8_t>(*length & 0xFF);
    const protocol::FrameRect rect{
        static_cast<std::uint16_t>(left), static_cast<std::uint16_t>(top),
        static_cast<std::uint16_t>(right), static_cast<std::uint16_t>(bottom)};
    if (bottom - top == kHeight) ++wholeScreenCapturesStarted;
    const auto outcome = backend_.Capture(rect, colourCode, incremental == 0,
                                          std::span(out, protocol::kMaxPayloadBytes));
    if (outcome.status != projector::CaptureStatus::Ok) return static_cast<int>(outcome.status);
    *length = outcome.bytesWritten;
    lastColourCode_ = colourCode;
    if (bottom - top < kHeight) ++bandCaptures;
    return stream::kCaptureOk;
  }
  int Initialize() override {
    std::string error;
    return backend_.Open(error) ? 0 : 1;
  }
  void Close() override {}

  // The last picture captured as the gateway would show it; only once capturing has stopped.
  std::vector<std::uint8_t> LastRgb() { return GatewayRgb(backend_.LastFrame(), lastColourCode_); }

  std::atomic<int> framesPainted{0};
  std::atomic<int> bandCaptures{0};
  // Counted before the frame is taken, so one started after the screen went still shows it.
  std::atomic<int> wholeScreenCapturesStarted{0};

 private:
  projector::VirtualBackend backend_;
  std::atomic<std::uint8_t> lastColourCode_{0};
};

// The gateway emulator on a loopback session port of its own, run on a thread until Stop or the
// end of the test, whichever comes first.
class LoopbackGateway {
 public:
  LoopbackGateway(std::uint32_t refreshEveryFrames, std::string pngPath)
      : LoopbackGateway(
            [&] {
              gateway::GatewayOptions options;
              options.session.refreshEveryFrames = refreshEveryFrames;
              options.pngPath = std::move(pngPath);
              return options;
            }(),
            {}) {}
  // `options` on loopback ports of the system's choosing, without discovery, in strict mode.
  LoopbackGateway(gateway::GatewayOptions options, gateway::GatewayLog log)
      : options_(std::move(options)) {
    options_.bindAddress = "127.0.0.1";
    options_.udpPort = 0;
    options_.tcpPort = 0;
    options_.discovery = false;
    options_.session.strict = true;  // a frame the client would not send fails the test
    loop_.emplace(options_, std::move(log));
    thread_ = std::thread([this] { loop_->Run(); });
  }
  ~LoopbackGateway() { Stop(); }
  LoopbackGateway(const LoopbackGateway&) = delete;
  LoopbackGateway& operator=(const LoopbackGateway&) = delete;

  std::uint16_t TcpPort() const { return loop_->TcpPort(); }
  const std::string& PngPath() const { return options_.pngPath; }
  // Stops the gateway, which writes its screen on the way out.
  void Stop() {
    if (!thread_.joinable()) return;
    loop_->RequestStop();
    thread_.join();
  }

 private:
  gateway::GatewayOptions options_;
  std::optional<gateway::GatewayLoop> loop_;
  std::thread thread_;
};

// The client's side against a LoopbackGateway: a session and its pipeline over the virtual
// screen, not yet started.
struct VirtualPresenter {
  VirtualPresenter(std::uint16_t port, std::uint8_t colourCode) {
    state.colourCode = colourCode;
    settings.gatewayAddress = "127.0.0.1";
    settings.gatewayPort = port;
  }
  stream::StreamingState state;
  platform::MessageQueue queue;
  stream::Session session{state, queue, platform::SystemClock(), nullptr};
  stream::SessionSettings settings;
  VirtualCapture capture;
  stream::Pipeline pipeline{state, session, capture, queue, {}, kWidth, kHeight};
};

struct Scenario {
  const char* name;
  std::uint8_t colourCode;
  std::uint32_t refreshEvery;  // the gateway asks for a full picture after every N frames
  bool failOnce;               // one capture fails midway
  bool notices;                // change notices and the slow full-screen tick drive capture
  std::uint8_t changeTo = 0;   // a picture mode announced midway, 0 for none
};

void PrintTo(const Scenario& s, std::ostream* os) {
  *os << s.name;
}

class PipelineEndToEnd : public ::testing::TestWithParam<Scenario> {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) /
           ("e2e-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
  static inline int counter_ = 0;
};

TEST_P(PipelineEndToEnd, GatewayShowsExactlyTheLastCapturedPicture) {
  const Scenario s = GetParam();
  LoopbackGateway gateway(s.refreshEvery, (dir_ / "screen.png").string());

  stream::StreamingState state;
  state.colourCode = s.colourCode;
  state.resolutionCode = 0;
  platform::MessageQueue queue;
  stream::Session session(state, queue, platform::SystemClock(), nullptr);
  stream::SessionSettings settings;
  settings.gatewayAddress = "127.0.0.1";
  settings.gatewayPort = gateway.TcpPort();
  VirtualCapture capture;
  stream::PresentationSettings presentation;
  presentation.timerPolling = s.notices ? 0 : 1;
  stream::Pipeline pipeline(state, session, capture, queue, presentation, kWidth, kHeight);
  pipeline.Start();
  ASSERT_EQ(session.ConnectSession(false, settings, ""), stream::ConnectResult::Connected);
  if (s.notices) {
    std::optional<platform::Message> accepted;
    while ((accepted = queue.Take(2000ms)) &&
           accepted->number != stream::kPresentationAcceptedMessage) {
    }
    ASSERT_TRUE(accepted);
    pipeline.OnAcceptedInNoticeMode();
  }

  // The main thread's part: capture ticks, until enough frames went out.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  bool failed = false;
  std::thread modeChange;
  std::atomic<bool> modeChanged{false};
  while (pipeline.FramesSent() < 24 && std::chrono::steady_clock::now() < deadline) {
    if (s.changeTo != 0 && !modeChange.joinable() && pipeline.FramesSent() >= 8) {
      state.colourCode = s.changeTo;
      state.modeChangePending = 1;
      modeChange = std::thread([&] {
        modeChanged = stream::RunModeChange(state, session, queue, platform::SystemClock());
      });
    }
    if (s.failOnce && !failed && capture.captures >= 10) {
      capture.failNext = true;
      failed = true;
    }
    if (s.notices) {
      // Drawing in a band of rows, then in another, with the whole screen now and then.
      pipeline.OnArmTick();
      const std::uintptr_t top = 100 + 37 * (pipeline.FramesSent() % 9);
      pipeline.OnDrawNotice(top << 16, static_cast<std::intptr_t>((top + 45) << 16));
      if (pipeline.FramesSent() % 5 == 4) pipeline.OnCaptureTick();
    } else {
      pipeline.OnCaptureTick();
    }
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_GE(pipeline.FramesSent(), 24u);
  // Let the frame in flight arrive: no slot filled and the gateway's ready record back. A refresh
  // record may follow that ready record and start one more capture, so the quiet state must last,
  // with no capture in between, before the last frame sent counts as the last one captured.
  const auto quiet = [&] {
    return state.filledSlots == 0 && state.goEvent.IsSet() && state.capturePending == 0;
  };
  const auto drain = [&] {
    for (;;) {
      while (!quiet() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
      }
      const int captures = capture.captures.load();
      std::this_thread::sleep_for(200ms);
      if ((quiet() && capture.captures.load() == captures) ||
          std::chrono::steady_clock::now() >= deadline) {
        return;
      }
    }
  };
  if (modeChange.joinable()) modeChange.join();
  if (s.changeTo != 0) {
    EXPECT_TRUE(modeChanged) << "the gateway took the new picture mode";
  }
  drain();
  if (s.notices) {
    // Bands only carry what the notices named; the slow tick's whole screen settles the rest,
    // which is only right if every band kept the reference rows in step.
    const auto sent = pipeline.FramesSent();
    pipeline.OnCaptureTick();
    while (pipeline.FramesSent() == sent && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
    }
    drain();
  }
  pipeline.Stop();
  session.SendExit();
  session.EndSession(0);
  gateway.Stop();

  if (s.failOnce) {
    EXPECT_EQ(capture.initialised, 1) << "a failed capture reopens the library";
  }
  const auto png = gateway::testing::ReadPng(gateway.PngPath());
  ASSERT_TRUE(png);
  EXPECT_EQ(png->rgb, capture.LastRgb());
}

// Every way the gateway may misbehave while a session goes on, alone and together: records split
// in two writes with a pause between, unknown records before each one, and a refresh asked for
// every third frame. Each frame the client wrote reaches the gateway, and so does the exit
// message: leaving waits for the gateway to read to the end instead of resetting the connection.
TEST(PipelineLeaving, EveryFrameWrittenIsDecodedAndTheExitArrivesWhateverTheGatewayDoes) {
  for (int flags = 0; flags < 8; ++flags) {
    const bool split = (flags & 1) != 0;
    const bool unknown = (flags & 2) != 0;
    const bool refresh = (flags & 4) != 0;
    const std::string what = std::string(split ? " --split-records" : "") +
                             (unknown ? " --unknown-records" : "") +
                             (refresh ? " --refresh-every 3" : "");
    gateway::GatewayOptions options;
    options.splitRecords = split;
    options.session.unknownRecords = unknown;
    options.session.refreshEveryFrames = refresh ? 3 : 0;
    const fs::path png = fs::path(::testing::TempDir()) / ("leaving-" + std::to_string(flags));
    options.pngPath = png.string();
    std::mutex linesMutex;
    std::vector<std::string> lines;
    const auto keep = [&](const std::string& line) {
      const std::lock_guard lock(linesMutex);
      lines.push_back(line);
    };
    LoopbackGateway gateway(options, {keep, keep});

    VirtualPresenter presenter(gateway.TcpPort(), 8);
    stream::Pipeline& pipeline = presenter.pipeline;
    pipeline.Start();
    ASSERT_EQ(presenter.session.ConnectSession(false, presenter.settings, ""),
              stream::ConnectResult::Connected);
    // Captures as fast as frames can go, so that any frame the gateway did not ask for would
    // queue up behind the ones it did.
    const auto end = std::chrono::steady_clock::now() + 1000ms;
    while (std::chrono::steady_clock::now() < end) {
      pipeline.OnCaptureTick();
      std::this_thread::sleep_for(2ms);
    }
    presenter.state.goEvent.Reset();
    presenter.state.stopEvent.Set();
    EXPECT_TRUE(presenter.session.Leave()) << what << ": the gateway closed after the exit message";
    pipeline.Stop();
    presenter.session.EndSession(0);
    gateway.Stop();
    fs::remove(png);

    const std::lock_guard lock(linesMutex);
    const auto ended = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
      return line.find(" ended, ") != std::string::npos;
    });
    ASSERT_NE(ended, lines.end()) << what;
    const std::string exitSeen = "ended, client sent exit: ";
    const std::size_t at = ended->find(exitSeen);
    ASSERT_NE(at, std::string::npos) << what << ": " << *ended;
    const std::uint64_t decoded = std::stoull(ended->substr(at + exitSeen.size()));
    EXPECT_GE(pipeline.FramesSent(), 3u) << what << ": frames went on";
    EXPECT_EQ(decoded, pipeline.FramesSent()) << what << ": frames decoded against written";
  }
}

TEST(PipelineStopCapture, ResultThreeStopsCapturingWhileTheSessionStays) {
  const std::string png = (fs::path(::testing::TempDir()) / "stop-capture.png").string();
  struct RemovePng {
    const std::string& path;
    ~RemovePng() { fs::remove(path); }
  } removePng{png};
  LoopbackGateway gateway(0, png);

  VirtualPresenter presenter(gateway.TcpPort(), 8);
  stream::Session& session = presenter.session;
  stream::Pipeline& pipeline = presenter.pipeline;
  VirtualCapture& capture = presenter.capture;
  platform::MessageQueue& queue = presenter.queue;
  pipeline.Start();
  ASSERT_EQ(session.ConnectSession(false, presenter.settings, ""),
            stream::ConnectResult::Connected);

  const auto deadline = std::chrono::steady_clock::now() + 10s;
  bool stopped = false;
  while (!stopped && std::chrono::steady_clock::now() < deadline) {
    if (pipeline.FramesSent() >= 5) capture.stopNow = true;
    pipeline.OnCaptureTick();
    while (auto message = queue.TryTake()) {
      stopped = stopped || message->number == stream::kStopCaptureTimersMessage;
    }
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(stopped) << "the main window is told to stop its capture timers";
  EXPECT_TRUE(session.IsOpen()) << "the session stays open";
  EXPECT_EQ(capture.initialised, 0) << "stopping is not a failure: the library is not reopened";

  pipeline.Stop();
  session.SendExit();
  session.EndSession(0);
}

// The program's notice mode over a live virtual screen: the screen's own drawing notices, the arm
// tick and the slow full-screen tick drive capture, nothing else.
TEST(PipelineLiveScreen, NoticesFromALiveScreenDriveBandCaptures) {
  constexpr int kFrames = 40;
  constexpr std::uint32_t kDrawMessage = 0xC201;
  const std::string png =
      (fs::path(::testing::TempDir()) / ("live-screen-" + std::to_string(::getpid()) + ".png"))
          .string();
  struct RemovePng {
    const std::string& path;
    ~RemovePng() { fs::remove(path); }
  } removePng{png};
  LoopbackGateway gateway(0, png);

  stream::StreamingState state;
  state.colourCode = 16;
  platform::MessageQueue queue;
  stream::Session session(state, queue, platform::SystemClock(), nullptr);
  stream::SessionSettings settings;
  settings.gatewayAddress = "127.0.0.1";
  settings.gatewayPort = gateway.TcpPort();
  setenv("SHOWCAST_SCREEN", "virtual:typing@800x600,frames=40,live=20", 1);
  ASSERT_EQ(SetHook(&queue, kDrawMessage, 0, 0), 0);
  struct Unhook {
    platform::MessageQueue& queue;
    ~Unhook() {
      UnSetHook(&queue);
      unsetenv("SHOWCAST_SCREEN");
    }
  } unhook{queue};
  LiveCapture capture("typing@800x600,frames=40,live=20");
  ASSERT_EQ(capture.Initialize(), 0);
  stream::PresentationSettings presentation;
  presentation.timerPolling = 0;
  stream::Pipeline pipeline(state, session, capture, queue, presentation, kWidth, kHeight);
  pipeline.Start();
  ASSERT_EQ(session.ConnectSession(false, settings, ""), stream::ConnectResult::Connected);
  std::optional<platform::Message> accepted;
  while ((accepted = queue.Take(2000ms)) &&
         accepted->number != stream::kPresentationAcceptedMessage) {
  }
  ASSERT_TRUE(accepted);
  pipeline.OnAcceptedInNoticeMode();

  // The main window's loop, until the screen has gone still and a whole-screen capture began
  // after that: the slow tick is what settles rows whose notices came while capture was busy.
  const stream::CaptureTimers timers = stream::TimersFor(presentation);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  auto nextArm = std::chrono::steady_clock::now();
  auto nextTick = nextArm + std::chrono::milliseconds(timers.captureTickMs);
  std::optional<int> wholeCapturesWhenStill;
  const auto settled = [&] {
    return wholeCapturesWhenStill && capture.wholeScreenCapturesStarted > *wholeCapturesWhenStill;
  };
  while (!settled() && std::chrono::steady_clock::now() < deadline) {
    if (!wholeCapturesWhenStill && capture.framesPainted == kFrames - 1) {
      wholeCapturesWhenStill = capture.wholeScreenCapturesStarted.load();
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= nextArm) {
      pipeline.OnArmTick();
      nextArm += std::chrono::milliseconds(timers.armTickMs);
    }
    if (now >= nextTick) {
      pipeline.OnCaptureTick();
      nextTick += std::chrono::milliseconds(timers.captureTickMs);
    }
    if (auto message = queue.Take(5ms); message && message->number == kDrawMessage) {
      pipeline.OnDrawNotice(message->wParam, message->lParam);
    }
  }
  ASSERT_TRUE(settled()) << "the screen never went still under a whole-screen capture";
  while ((state.filledSlots != 0 || !state.goEvent.IsSet() || state.capturePending != 0) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  pipeline.Stop();
  session.SendExit();
  session.EndSession(0);
  gateway.Stop();

  EXPECT_GT(capture.bandCaptures, 0) << "no notice led to a capture of less than the screen";
  const auto rebuilt = gateway::testing::ReadPng(gateway.PngPath());
  ASSERT_TRUE(rebuilt);
  EXPECT_EQ(rebuilt->rgb, capture.LastRgb());
}

// Windows that move, and a console in front, draw nothing the hooks report: the notice that comes
// next must take their rectangles along, and the gateway still ends with the exact screen.
TEST(PipelineWindowWatch, MovedWindowsAndAConsoleInFrontJoinTheNextBand) {
  const std::string png =
      (fs::path(::testing::TempDir()) / ("window-watch-" + std::to_string(::getpid()) + ".png"))
          .string();
  struct RemovePng {
    const std::string& path;
    ~RemovePng() { fs::remove(path); }
  } removePng{png};
  LoopbackGateway gateway(0, png);

  stream::StreamingState state;
  state.colourCode = 16;
  platform::MessageQueue queue;
  stream::Session session(state, queue, platform::SystemClock(), nullptr);
  stream::SessionSettings settings;
  settings.gatewayAddress = "127.0.0.1";
  settings.gatewayPort = gateway.TcpPort();
  VirtualCapture capture;
  stream::PresentationSettings presentation;
  presentation.timerPolling = 0;
  platform::SimTopLevelWindows windows;
  const platform::WindowId dialog = windows.Add({100, 300, 300, 400}, "Dialog");
  const platform::WindowId terminal = windows.Add({0, 500, 400, 560}, "XTerm");
  stream::Pipeline pipeline(state, session, capture, queue, presentation, kWidth, kHeight);
  pipeline.WatchWindows(&windows);
  pipeline.Start();
  ASSERT_EQ(session.ConnectSession(false, settings, ""), stream::ConnectResult::Connected);
  std::optional<platform::Message> accepted;
  while ((accepted = queue.Take(2000ms)) &&
         accepted->number != stream::kPresentationAcceptedMessage) {
  }
  ASSERT_TRUE(accepted);
  pipeline.OnAcceptedInNoticeMode();

  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // Waits until `count` captures were made and their frames acknowledged.
  const auto settle = [&](int count) {
    while ((capture.captures < count || state.filledSlots != 0 || !state.goEvent.IsSet() ||
            state.capturePending != 0) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(2ms);
    }
    return capture.captures.load() >= count;
  };
  const auto notice = [&](std::uintptr_t top, std::uintptr_t bottom) {
    pipeline.OnDrawNotice(top << 16, static_cast<std::intptr_t>(bottom << 16));
  };
  ASSERT_TRUE(settle(1)) << "the first whole picture";

  pipeline.OnArmTick();
  notice(10, 30);
  ASSERT_TRUE(settle(2));
  EXPECT_LT(capture.LastRect().bottom, 300) << "windows seen for the first time have not moved";

  windows.Move(dialog, {100, 320, 300, 420});
  pipeline.OnArmTick();
  notice(10, 30);
  ASSERT_TRUE(settle(3));
  EXPECT_LE(capture.LastRect().top, 10);
  EXPECT_GE(capture.LastRect().bottom, 420) << "the moved dialog joins the band";

  // Not armed: the notice is collected, and the console in front with it.
  windows.SetForeground(terminal);
  notice(10, 30);
  pipeline.OnArmTick();
  notice(40, 60);
  ASSERT_TRUE(settle(4));
  EXPECT_LE(capture.LastRect().top, 10);
  EXPECT_GE(capture.LastRect().bottom, 560) << "the console's rows join the band";

  // A band leaves rows of the virtual screen's later frames unsent; a whole picture settles them.
  pipeline.OnCaptureTick();
  ASSERT_TRUE(settle(5));
  pipeline.Stop();
  session.SendExit();
  session.EndSession(0);
  gateway.Stop();
  const auto rebuilt = gateway::testing::ReadPng(gateway.PngPath());
  ASSERT_TRUE(rebuilt);
  EXPECT_EQ(rebuilt->rgb, capture.LastRgb());
}

INSTANTIATE_TEST_SUITE_P(Capture, PipelineEndToEnd,
                         ::testing::Values(Scenario{"colour_code_4", 4, 0, false, false},
                                           Scenario{"colour_code_8", 8, 0, false, false},
                                           Scenario{"colour_code_16", 16, 0, false, false},
                                           Scenario{"refresh_requests", 8, 5, false, false},
                                           Scenario{"capture_failure", 16, 0, true, false},
                                           Scenario{"notices_colour_code_4", 4, 0, false, true},
                                           Scenario{"notices_colour_code_16", 16, 0, false, true},
                                           Scenario{"mode_change_8_to_4", 8, 0, false, false, 4},
                                           Scenario{"mode_change_4_to_16", 4, 0, false, false, 16}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace showcast
