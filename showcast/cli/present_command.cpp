#include "showcast/cli/present_command.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "outside/hooks/hooks_api.h"
#include "outside/projector/capture_backend.h"
#include "platform/clock.h"
#include "platform/message_queue.h"
#include "platform/registered_messages.h"
#include "platform/x11_windows.h"
#include "showcast/cli/session_client.h"
#include "showcast/join/discovery_client.h"
#include "showcast/present/display_choice.h"
#include "showcast/present/presentation_wiring.h"
#include "showcast/present/presenting.h"
#include "showcast/stream/picture_mode.h"
#include "showcast/stream/projector_library.h"
#include "showcast/stream/window_moves.h"
#include "showcast/window/main_window.h"

namespace showcast::cli {
namespace {

// How often a virtual screen presented with change notices paints its next frame.
constexpr int kLiveVirtualFrameMs = 40;

std::atomic<bool> interrupted{false};

extern "C" void OnInterrupt(int) {
  interrupted = true;
}

// The hook that reports drawing on screen `screenName` to `queue` as `message`, set for as long
// as this lives.
class DrawingHook {
 public:
  DrawingHook(platform::MessageQueue& queue, std::uint32_t message, const std::string& screenName)
      : queue_(queue), set_(SetScreenHook(&queue, message, screenName.c_str()) == 0) {}
  ~DrawingHook() {
    if (set_) UnSetHook(&queue_);
  }
  DrawingHook(const DrawingHook&) = delete;
  DrawingHook& operator=(const DrawingHook&) = delete;
  bool set() const { return set_; }

 private:
  platform::MessageQueue& queue_;
  const bool set_;
};

// The screen to present: the one given, else the environment's; empty when there is none.
std::string ScreenToPresent(const PresentOptions& present) {
  std::string screenName =
      present.screen.empty() ? projector::ScreenNameFromEnvironment() : present.screen;
  // A virtual screen paints only when captured unless it runs live; change notices need it to
  // change by itself and report the rows it painted.
  if (present.capture == "notices" && screenName.starts_with("virtual:") &&
      screenName.find(",live=") == std::string::npos) {
    screenName += ",live=" + std::to_string(kLiveVirtualFrameMs);
  }
  return screenName;
}

// Loads and opens the capture library; false, said on one line, when it cannot be had.
bool StartCaptureLibrary(stream::ProjectorLibrary& projector) {
  if (const std::string error = projector.Load(); !error.empty()) {
    const char* cause = dlerror();
    std::cerr << "showcast-cli: " << error << "(" << (cause != nullptr ? cause : "no reason given")
              << ")\n";
    return false;
  }
  if (projector.Initialize() != 0) {
    std::cerr << "showcast-cli: Dll file initial fail ! \n";
    return false;
  }
  return true;
}

using SteadyClock = std::chrono::steady_clock;

SteadyClock::time_point After(SteadyClock::time_point start, double seconds) {
  return start +
         std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(seconds));
}

// What the command line does in place of the main window while it presents: the capture
// timers, the drawing notices and the picture-mode switch, on this thread.
struct PresentingLoop {
  app::SessionStream& session;
  platform::MessageQueue& queue;
  const stream::PresentationSettings& presentation;
  const PresentOptions& present;
  // The colour code a switch from high-speed pictures goes to.
  std::uint8_t lowSpeedCode;
  std::uint32_t drawMessage;

  // Runs until the time is up, Ctrl-C or the gateway's end of the session, printing the figures
  // each second; the session-ended reason when the gateway ended it.
  std::optional<std::uintptr_t> Run(SteadyClock::time_point start) {
    const stream::CaptureTimers timers = stream::TimersFor(presentation);
    const auto tick = std::chrono::milliseconds(timers.captureTickMs);
    const auto arm = std::chrono::milliseconds(timers.armTickMs);
    const auto end = After(start, present.seconds);
    const auto switchAt = After(start, present.switchModeAfter);
    auto nextTick = start;
    auto nextArm = start;
    auto nextStatus = start + std::chrono::seconds(1);
    bool capturing = true;
    bool modeSwitched = false;
    if (presentation.timerPolling == 0) session.OnAcceptedInNoticeMode();
    while (!interrupted && SteadyClock::now() < end) {
      const auto now = SteadyClock::now();
      if (capturing && now >= nextTick) {
        session.OnCaptureTick();
        nextTick += tick;
      }
      if (capturing && timers.armTickMs != 0 && now >= nextArm) {
        session.OnArmTick();
        nextArm += arm;
      }
      if (present.switchModeAfter > 0 && !modeSwitched && now >= switchAt) {
        SwitchPictureMode();
        modeSwitched = true;
      }
      if (now >= nextStatus) {
        PrintFigures(now - start);
        nextStatus += std::chrono::seconds(1);
      }
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextTick - now);
      const auto message = queue.Take(
          std::clamp(wait, std::chrono::milliseconds(1), std::chrono::milliseconds(100)));
      if (!message) continue;
      if (message->number == stream::kSessionEndedMessage) {
        std::cerr << "\nshowcast-cli: "
                  << (message->lParam == stream::kModeChangeUnansweredReason
                          ? std::string(stream::kModeChangeUnansweredText)
                          : std::string("the gateway ended the session"))
                  << "\n";
        return message->wParam;
      }
      if (message->number == stream::kStopCaptureTimersMessage) capturing = false;
      if (message->number == drawMessage) session.OnDrawNotice(message->wParam, message->lParam);
      if (message->number == stream::kPresentationAcceptedMessage &&
          presentation.timerPolling == 0) {
        session.OnAcceptedInNoticeMode();
      }
    }
    return std::nullopt;
  }

  // The other picture mode, announced midway as the picture-mode buttons do while presenting.
  void SwitchPictureMode() {
    stream::StreamingState& state = session.State();
    state.colourCode = state.colourCode.load() == 4 ? lowSpeedCode : std::uint8_t{4};
    state.modeChangePending = 1;
    std::fprintf(stderr, "\nswitching to colour code %d\n", int{state.colourCode.load()});
    session.ChangePictureMode();
  }

  void PrintFigures(SteadyClock::duration since) {
    const double elapsed = std::chrono::duration<double>(since).count();
    std::fprintf(stderr, "\r%6.1f frames/s %8.1f kB/s  round trip %u ms   ",
                 static_cast<double>(session.FramesSent()) / elapsed,
                 static_cast<double>(session.BytesSent()) / 1024.0 / elapsed,
                 session.State().roundTripMs.load());
  }
};

}  // namespace

// Presents through the same parts the window's Send uses, with the command line's options in
// place of the window's settings and questions.
int Present(CommonOptions options, const PresentOptions& present) {
  if (options.gateway.empty()) {
    join::DiscoveryClient discovery(options.discovery, platform::SystemClock());
    if (SearchOrTellWhy(discovery, options.discovery, present.searchRuns,
                        "showcast-cli: ", stderr) == 0) {
      return kExitFailed;
    }
    const join::GatewayEntry& row = discovery.Table().Rows()[0];
    options.gateway = std::string(row.AddressView()) + ":" + std::to_string(row.port);
    std::cout << "presenting to " << row.NameView() << " at " << options.gateway << "\n";
  }
  const auto settings = ParseGateway(options);
  if (!settings) {
    std::cerr << "showcast-cli: --gateway must be ADDR:PORT\n";
    return kExitFailed;
  }
  const std::string screenName = ScreenToPresent(present);
  if (screenName.empty()) {
    std::cerr << "showcast-cli: no screen: give --screen or set DISPLAY\n";
    return kExitFailed;
  }

  stream::PresentationSettings presentation;
  presentation.highSpeed = present.mode == "high" ? 1 : 0;
  presentation.timerPolling = present.capture == "timer" ? 1 : 0;
  platform::MessageQueue queue;
  stream::ProjectorLibrary projector;
  projector.CaptureScreen(screenName);
  app::TerminalPrompts prompts(present.displayChange, stdin, stderr);
  app::PresentationWiring wiring(
      {queue, projector, nullptr, [presentation] { return presentation; }, prompts},
      {screenName, {options.discovery, options.broadcastGiven, settings->connectTimeout}});
  app::NamedScreen& screen = wiring.screen();
  app::SessionStream& session = wiring.stream();
  if (!screen.Open()) {
    std::cerr << "showcast-cli: " << screen.openError() << "\n";
    return kExitFailed;
  }
  // Every way out from here puts the display back as it was found.
  struct RestoreDisplay {
    app::NamedScreen& screen;
    ~RestoreDisplay() {
      if (!screen.RestoreStartMode()) std::cerr << "showcast-cli: cannot restore the display\n";
    }
  } restoreDisplay{screen};
  const stream::PictureModeChoice choice = screen.ChoosePictureMode();
  if (choice.exitProgram) return kExitFailed;
  const int width = screen.WidthPx();
  const int height = screen.HeightPx();
  if (width == 0 || height == 0) {
    std::cerr << "showcast-cli: cannot read the display mode of screen " << screenName << "\n";
    return kExitFailed;
  }
  if (!StartCaptureLibrary(projector)) return kExitFailed;

  stream::StreamingState& state = session.State();
  state.resolutionCode = choice.codes.resolutionCode;
  const std::uint8_t lowSpeedCode = present.colourCode != 0
                                        ? static_cast<std::uint8_t>(present.colourCode)
                                        : choice.codes.colourCode;
  state.colourCode = present.colourCode != 0
                         ? lowSpeedCode
                         : stream::ApplyHighSpeed(lowSpeedCode, presentation.highSpeed);
  std::cout << "presenting " << width << "x" << height << " in colour code "
            << int{state.colourCode.load()} << "\n";

  const std::uint32_t drawMessage = platform::RegisterMessage(app::message::kDrawNoticeName);
  std::optional<DrawingHook> drawingHook;
  if (presentation.timerPolling == 0 &&
      !drawingHook.emplace(queue, drawMessage, screenName).set()) {
    std::cerr << "showcast-cli: change notices need a screen that reports drawing\n";
    return kExitFailed;
  }
  // Windows that move draw nothing the hooks see, so on X the notices also watch the windows.
  std::unique_ptr<platform::X11TopLevelWindows> windows;
  if (presentation.timerPolling == 0 && screenName.starts_with("x11")) {
    std::string error;
    windows = platform::X11TopLevelWindows::Connect("", stream::kWindowPositionProperty, error);
    if (!windows) std::cerr << "showcast-cli: not watching windows: " << error << "\n";
  }
  session.UsePictureAids({screen.DepthKick(), windows.get()});
  if (!session.MakeBuffers(width, height)) {
    std::cerr << "showcast-cli: " << app::kCreateBuffersFailed << "\n";
    return kExitFailed;
  }
  const stream::ConnectResult connected =
      session.Connect(settings->gatewayAddress, settings->gatewayPort, options.password);
  if (!Connected(connected, settings->gatewayAddress, settings->gatewayPort)) {
    session.End(0, true);
    return kExitFailed;
  }
  session.StartThreads();
  std::optional<std::uintptr_t> endedBy;
  const int joined =
      AwaitVerdict(queue, options.waitMs, [&endedBy](std::uintptr_t reason) { endedBy = reason; });
  if (joined != kExitAccepted) {
    session.End(endedBy.value_or(0), !endedBy);
    return joined;
  }
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);

  const auto start = SteadyClock::now();
  endedBy =
      PresentingLoop{session, queue, presentation, present, lowSpeedCode, drawMessage}.Run(start);
  // Leaving as Exit does: the exit message goes while the gateway still reads, and a gateway
  // that ended the session only has its socket shut down. A session whose capture thread never
  // came back is left behind with its counts, so they are read first.
  const std::uint64_t framesBefore = session.FramesSent();
  const std::uint64_t bytesBefore = session.BytesSent();
  session.End(endedBy.value_or(0), !endedBy);
  const std::uint64_t frames = std::max(framesBefore, session.FramesSent());
  const std::uint64_t bytes = std::max(bytesBefore, session.BytesSent());
  if (windows) stream::ForgetWindowPositions(*windows);
  const double elapsed = std::chrono::duration<double>(SteadyClock::now() - start).count();
  std::printf("\nsent %llu frames, %llu bytes in %.1f s, %.1f frames/s\n",
              static_cast<unsigned long long>(frames), static_cast<unsigned long long>(bytes),
              elapsed, static_cast<double>(frames) / elapsed);
  return endedBy ? kExitFailed : kExitAccepted;
}

}  // namespace showcast::cli
