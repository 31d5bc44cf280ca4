/*
 * Puts real sessions, picture threads and a real display behind the ports that presenting uses.
 * SessionStream keeps the state, session, pipeline and mode-change thread of one session together
 * in a Live, which Current creates on demand and End either leaves for reuse or, when the capture
 * thread hangs, gives up whole. NamedScreen opens its display on first use and answers size and
 * colour questions from it, putting its questions to the user through the prompts.
 */
#include "showcast/present/session_stream.h"

#include <chrono>
#include <cstdio>
#include <future>
#include <new>
#include <thread>
#include <vector>

#include "showcast/join/notice_sender.h"
#include "showcast/stream/mode_change.h"

namespace showcast::app {
namespace {

// 1024 x 768 at 16 bits per pixel.
constexpr int kMode1024At16Bits = 20;

}  // namespace

SessionStream::SessionStream(platform::MessageQueue& window, stream::CapturePort& capture,
                             std::function<stream::PresentationSettings()> settings,
                             SessionTarget target, platform::Milliseconds captureBound)
    : window_(window),
      capture_(capture),
      settings_(std::move(settings)),
      target_(std::move(target)),
      captureBound_(captureBound) {}

// Needed for the threads as well as the socket: destroying a std::thread that is still joinable
// terminates the process, and End joins the mode-change thread.
SessionStream::~SessionStream() {
  if (live_) End(0, false);
}

// A reference from here holds only until End gives the session up, so callers fetch it again
// instead of keeping it.
SessionStream::Live& SessionStream::Current() {
  if (!live_) {
    // The receiver sends the connected notice on its own thread, through a sender of its own.
    live_ = std::make_unique<Live>(window_, clock_, [this] {
      join::DiscoverySettings settings = target_.notices;
      {
        // The address is read when the notice is sent, not when the session is created, so it is
        // the one from the latest Connect. The lock covers only the choice of destination and is
        // released before sending.
        std::lock_guard lock(gatewayAddressMutex_);
        settings.destinationAddress = join::NoticeDestinationFor(
            gatewayAddress_, target_.notices.destinationAddress, target_.noticeDestinationGiven);
      }
      join::NoticeSender(settings).Send(join::RequestKind::Connected);
    });
  }
  return *live_;
}

bool SessionStream::MakeBuffers(int widthPx, int heightPx) {
  Live& live = Current();
  try {
    // The old pipeline goes before the new one is built, so two never share the state or hold
    // buffers at once. If allocation then fails, the pointer stays null and the tick and notice
    // methods do nothing.
    live.pipeline.reset();
    live.pipeline = std::make_unique<stream::Pipeline>(live.state, live.session, capture_, window_,
                                                       settings_(), widthPx, heightPx);
    live.pipeline->UseDepthKick(aids_.depthKick);
    live.pipeline->WatchWindows(aids_.windows);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

stream::ConnectResult SessionStream::Connect(const std::string& address, std::uint16_t port,
                                             const std::string& password) {
  {
    // Stored before ConnectSession, which starts the receiver that reads it for the connected
    // notice.
    std::lock_guard lock(gatewayAddressMutex_);
    gatewayAddress_ = address;
  }
  stream::SessionSettings settings;
  settings.gatewayAddress = address;
  settings.gatewayPort = port;
  settings.connectTimeout = target_.connectTimeout;
  return Current().session.ConnectSession(false, settings, password);
}

void SessionStream::StartThreads() {
  Live& live = Current();
  if (!live.pipeline) throw std::logic_error("pictures started without buffers");
  live.pipeline->Start();
}

// Stop may block, so it runs on a helper thread and only the wait for it is bounded. On false the
// detached helper still uses the pipeline, so the caller must keep `live` alive. The future of a
// packaged_task, unlike that of std::async, does not block when destroyed, so the timeout holds.
bool SessionStream::StopPipeline(Live& live) {
  if (!live.pipeline) return true;
  stream::Pipeline& pipeline = *live.pipeline;
  std::packaged_task<void()> stop([&pipeline] { pipeline.Stop(); });
  std::future<void> stopped = stop.get_future();
  std::thread stopper(std::move(stop));
  if (stopped.wait_for(captureBound_) == std::future_status::ready) {
    stopper.join();
    return true;
  }
  // The capture thread is stuck in the capture library. Nothing can end it from outside, so its
  // session is left to it until the process ends, and the next Send starts a fresh one.
  stopper.detach();
  return false;
}

// The order matters: the events tell the workers to stop, shutting the socket down releases those
// waiting on it, the mode change is joined, and only then is the pipeline stopped and the session
// ended.
bool SessionStream::End(std::uintptr_t reason, bool sayGoodbye) {
  if (!live_) return true;
  Live& live = *live_;
  live.state.goEvent.Reset();
  live.state.stopEvent.Set();
  if (sayGoodbye) {
    live.session.Leave();
  } else if (reason != stream::kPasswordRefusedReason) {
    // A refused password leaves the receiver to report the closed socket once more.
    live.session.Shutdown();
  }
  // A change in progress sees the stop and gives up.
  if (live.modeChange.joinable()) live.modeChange.join();
  if (!StopPipeline(live)) {
    std::fprintf(stderr,
                 "showcast: the capture thread did not end within %lld ms; its session is left "
                 "behind\n",
                 static_cast<long long>(captureBound_.count()));
    // Kept, never freed, for the rest of the process: its threads still use it.
    static auto* const abandoned = new std::vector<std::unique_ptr<Live>>();
    // Moving the pointer out leaves live_ null, which makes the next Current build a fresh
    // session. EndSession is skipped, as the stuck threads may still be using this one.
    abandoned->push_back(std::move(live_));
    return false;
  }
  live.session.EndSession(reason);
  return true;
}

void SessionStream::ChangePictureMode() {
  // The thread keeps a reference to `live`, which is why End joins it before the session can go.
  // The join below is also required because assigning to a joinable std::thread terminates the
  // process.
  Live& live = Current();
  // The buttons are disabled while a change runs, so an earlier one has ended or is ending.
  if (live.modeChange.joinable()) live.modeChange.join();
  live.modeChange = std::thread(
      [this, &live] { stream::RunModeChange(live.state, live.session, window_, clock_); });
}

std::uint64_t SessionStream::FramesSent() const {
  return live_ && live_->pipeline ? live_->pipeline->FramesSent() : 0;
}

std::uint64_t SessionStream::BytesSent() const {
  return live_ && live_->pipeline ? live_->pipeline->BytesSent() : 0;
}

// This and the three methods after it test live_ rather than call Current, so a late tick or
// notice cannot create a session.
void SessionStream::OnCaptureTick() {
  if (live_ && live_->pipeline) live_->pipeline->OnCaptureTick();
}

void SessionStream::OnArmTick() {
  if (live_ && live_->pipeline) live_->pipeline->OnArmTick();
}

void SessionStream::OnDrawNotice(std::uintptr_t wParam, std::intptr_t lParam) {
  if (live_ && live_->pipeline) live_->pipeline->OnDrawNotice(wParam, lParam);
}

void SessionStream::OnAcceptedInNoticeMode() {
  if (live_ && live_->pipeline) live_->pipeline->OnAcceptedInNoticeMode();
}

// With no display opened there is nothing to put back, which counts as success.
bool NamedScreen::RestoreStartMode() {
  return !controlled_ || display_->Controller().RestoreStartMode();
}

// controlled_ marks a successful open, and later calls return at once. It is built on the
// controller inside display_, so display_ comes first; a failure drops display_ again, so the next
// call retries from the start.
bool NamedScreen::Open() {
  if (controlled_) return true;
  display_.emplace();
  if (screenName_.empty()) {
    openError_ = "no screen to present";
  } else if (display_->Open(screenName_, openError_, beforeFirstSwitch_)) {
    openError_.clear();
    controlled_.emplace(display_->Controller());
    return true;
  }
  display_.reset();
  return false;
}

stream::PictureModeChoice NamedScreen::ChoosePictureMode() {
  if (!Open()) {
    // An unreadable display reads as one the gateway cannot show.
    stream::PictureModeChoice choice;
    // Answering yes goes on with the default codes of an untouched choice; answering no asks the
    // program to exit.
    choice.exitProgram = !prompts_.AskToChangeUnsupportedMode();
    return choice;
  }
  return stream::ChoosePictureMode(*controlled_, prompts_);
}

int NamedScreen::WidthPx() {
  if (!Open()) return 0;
  const auto mode = display_->Controller().CurrentMode();
  return mode ? mode->widthPx : 0;
}

int NamedScreen::HeightPx() {
  if (!Open()) return 0;
  const auto mode = display_->Controller().CurrentMode();
  return mode ? mode->heightPx : 0;
}

std::uint8_t NamedScreen::LowSpeedColourCode() {
  if (!Open()) return 4;
  const stream::DisplayCodes codes = controlled_->ReadDisplayMode();
  // Only this pair of codes triggers a switch: 1 with 16 gives 8 if the switch works and 4 if not.
  // Other displays keep the colour code just read.
  if (codes.resolutionCode == 1 && codes.colourCode == 16) {
    return controlled_->SwitchDisplayMode(kMode1024At16Bits) == stream::kDisplaySwitched
               ? std::uint8_t{8}
               : std::uint8_t{4};
  }
  return codes.colourCode;
}

stream::DepthKick* NamedScreen::DepthKick() {
  if (!controlled_) return nullptr;
  if (!depthKick_) {
    // Built once and then kept, so the pointer handed out stays the same. A start mode that cannot
    // be read counts as not 8-bit.
    const auto start = display_->Controller().StartMode();
    depthKick_.emplace(*controlled_, start && start->bitsPerPixel == 8);
  }
  return &*depthKick_;
}

bool WindowPrompts::AskToChangeUnsupportedMode() {
  return view_.AskYesNo(std::string(stream::kUnsupportedModeQuestion),
                        std::string(stream::kUnsupportedModeCaption));
}

void WindowPrompts::TellCannotChangeMode() {
  view_.ShowMessage(std::string(stream::kCannotChangeModeText),
                    std::string(stream::kUnsupportedModeCaption), MessageIcon::kInformation);
}

}  // namespace showcast::app
