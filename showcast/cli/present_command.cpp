#include "showcast/cli/present_command.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "outside/hooks/hooks_api.h"
#include "outside/projector/capture_backend.h"
#include "platform/clock.h"
#include "platform/converted_depth_modes.h"
#include "platform/display_mode_controller.h"
#include "platform/display_mode_sim.h"
#include "platform/message_queue.h"
#include "platform/registered_messages.h"
#include "platform/x11_windows.h"
#include "platform/xrandr_display.h"
#include "showcast/cli/session_client.h"
#include "showcast/join/discovery_client.h"
#include "showcast/join/notice_sender.h"
#include "showcast/present/display_choice.h"
#include "showcast/present/presented_display.h"
#include "showcast/stream/mode_change.h"
#include "showcast/stream/picture_mode.h"
#include "showcast/stream/pipeline.h"
#include "showcast/stream/projector_library.h"
#include "showcast/stream/session.h"
#include "showcast/stream/window_moves.h"
#include "showcast/window/main_window.h"

namespace showcast::cli {
namespace {

using namespace std::chrono_literals;

// How often a virtual screen presented with change notices paints its next frame.
constexpr int kLiveVirtualFrameMs = 40;

std::atomic<bool> interrupted{false};

extern "C" void OnInterrupt(int) {
  interrupted = true;
}

}  // namespace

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
  std::string screenName =
      present.screen.empty() ? projector::ScreenNameFromEnvironment() : present.screen;
  // A virtual screen paints only when captured unless it runs live; change notices need it to
  // change by itself and report the rows it painted.
  if (present.capture == "notices" && screenName.starts_with("virtual:") &&
      screenName.find(",live=") == std::string::npos) {
    screenName += ",live=" + std::to_string(kLiveVirtualFrameMs);
  }
  if (screenName.empty()) {
    std::cerr << "showcast-cli: no screen: give --screen or set DISPLAY\n";
    return kExitFailed;
  }
  setenv("SHOWCAST_SCREEN", screenName.c_str(), 1);
  app::PresentedDisplay display;
  if (std::string error; !display.Open(screenName, error)) {
    std::cerr << "showcast-cli: " << error << "\n";
    return kExitFailed;
  }
  platform::DisplayModeController& displayModes = display.Controller();
  app::ControlledDisplay displaySwitch(displayModes);
  app::TerminalPrompts prompts(present.displayChange, stdin, stderr);
  const stream::PictureModeChoice choice = stream::ChoosePictureMode(displaySwitch, prompts);
  if (choice.exitProgram) {
    displayModes.RestoreStartMode();
    return kExitFailed;
  }
  const std::optional<platform::DisplayModeRecord> shown = displayModes.CurrentMode();
  const std::optional<platform::DisplayModeRecord> startMode = displayModes.StartMode();
  if (!shown || !startMode) {
    std::cerr << "showcast-cli: cannot read the display mode of screen " << screenName << "\n";
    return kExitFailed;
  }
  const auto width = static_cast<std::uint32_t>(shown->widthPx);
  const auto height = static_cast<std::uint32_t>(shown->heightPx);
  // Every way out from here puts the display back as it was found.
  struct RestoreDisplay {
    platform::DisplayModeController& modes;
    ~RestoreDisplay() {
      if (!modes.RestoreStartMode()) std::cerr << "showcast-cli: cannot restore the display\n";
    }
  } restoreDisplay{displayModes};
  stream::ProjectorLibrary projector;
  if (const std::string error = projector.Load(); !error.empty()) {
    const char* cause = dlerror();
    std::cerr << "showcast-cli: " << error << "(" << (cause != nullptr ? cause : "no reason given")
              << ")\n";
    return kExitFailed;
  }
  if (projector.Initialize() != 0) {
    std::cerr << "showcast-cli: Dll file initial fail ! \n";
    return kExitFailed;
  }

  stream::PresentationSettings presentation;
  presentation.highSpeed = present.mode == "high" ? 1 : 0;
  presentation.timerPolling = present.capture == "timer" ? 1 : 0;
  Client client(options, settings->gatewayAddress);
  stream::StreamingState& state = client.State();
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
  platform::MessageQueue& queue = client.Queue();
  if (presentation.timerPolling == 0 && SetHook(&queue, drawMessage, 0, 0) != 0) {
    std::cerr << "showcast-cli: change notices need a screen that reports drawing\n";
    return kExitFailed;
  }
  stream::DepthKick depthKick(displaySwitch, startMode->bitsPerPixel == 8);
  stream::Pipeline pipeline(state, client.Session(), projector, queue, presentation,
                            static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
  pipeline.UseDepthKick(&depthKick);
  // Windows that move draw nothing the hooks see, so on X the notices also watch the windows.
  std::unique_ptr<platform::X11TopLevelWindows> windows;
  if (presentation.timerPolling == 0 && screenName.starts_with("x11")) {
    std::string error;
    windows = platform::X11TopLevelWindows::Connect("", stream::kWindowPositionProperty, error);
    if (!windows) std::cerr << "showcast-cli: not watching windows: " << error << "\n";
    pipeline.WatchWindows(windows.get());
  }
  pipeline.Start();
  const int joined = client.Join(*settings, options.password, options.waitMs);
  if (joined != kExitAccepted) {
    pipeline.Stop();
    if (presentation.timerPolling == 0) UnSetHook(&queue);
    return joined;
  }
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);

  using SteadyClock = std::chrono::steady_clock;
  const stream::CaptureTimers timers = stream::TimersFor(presentation);
  const auto tick = std::chrono::milliseconds(timers.captureTickMs);
  const auto arm = std::chrono::milliseconds(timers.armTickMs);
  const auto start = SteadyClock::now();
  const auto end = start + std::chrono::duration_cast<SteadyClock::duration>(
                               std::chrono::duration<double>(present.seconds));
  auto nextTick = start;
  auto nextArm = start;
  auto nextStatus = start + std::chrono::seconds(1);
  bool capturing = true;
  if (presentation.timerPolling == 0) pipeline.OnAcceptedInNoticeMode();
  // The other picture mode, announced midway as the picture-mode buttons do while presenting.
  std::thread modeChange;
  const auto switchAt = start + std::chrono::duration_cast<SteadyClock::duration>(
                                    std::chrono::duration<double>(present.switchModeAfter));
  int exitCode = kExitAccepted;
  std::optional<std::uintptr_t> endedBy;
  while (!interrupted && !endedBy && SteadyClock::now() < end) {
    const auto now = SteadyClock::now();
    if (capturing && now >= nextTick) {
      pipeline.OnCaptureTick();
      nextTick += tick;
    }
    if (capturing && timers.armTickMs != 0 && now >= nextArm) {
      pipeline.OnArmTick();
      nextArm += arm;
    }
    if (present.switchModeAfter > 0 && !modeChange.joinable() && now >= switchAt) {
      state.colourCode = state.colourCode.load() == 4 ? lowSpeedCode : std::uint8_t{4};
      state.modeChangePending = 1;
      std::fprintf(stderr, "\nswitching to colour code %d\n", int{state.colourCode.load()});
      modeChange = std::thread(
          [&] { stream::RunModeChange(state, client.Session(), queue, platform::SystemClock()); });
    }
    if (now >= nextStatus) {
      const double elapsed = std::chrono::duration<double>(now - start).count();
      std::fprintf(stderr, "\r%6.1f frames/s %8.1f kB/s  round trip %u ms   ",
                   static_cast<double>(pipeline.FramesSent()) / elapsed,
                   static_cast<double>(pipeline.BytesSent()) / 1024.0 / elapsed,
                   state.roundTripMs.load());
      nextStatus += std::chrono::seconds(1);
    }
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextTick - now);
    if (auto message = queue.Take(
            std::clamp(wait, std::chrono::milliseconds(1), std::chrono::milliseconds(100)))) {
      if (message->number == stream::kSessionEndedMessage) {
        endedBy = message->wParam;
        std::cerr << "\nshowcast-cli: "
                  << (message->lParam == stream::kModeChangeUnansweredReason
                          ? std::string(stream::kModeChangeUnansweredText)
                          : std::string("the gateway ended the session"))
                  << "\n";
        exitCode = kExitFailed;
        continue;
      }
      if (message->number == stream::kStopCaptureTimersMessage) capturing = false;
      if (message->number == drawMessage) {
        pipeline.OnDrawNotice(message->wParam, message->lParam);
      }
      if (message->number == stream::kPresentationAcceptedMessage &&
          presentation.timerPolling == 0) {
        pipeline.OnAcceptedInNoticeMode();
      }
    }
  }
  // Leaving: the pictures stop; the exit message goes if the gateway still reads, and the gateway
  // reads to its end before the socket is shut down, which also frees a sender stuck on a gateway
  // that stopped reading; the threads are joined; only then is the descriptor closed.
  state.goEvent.Reset();
  state.stopEvent.Set();
  if (endedBy) {
    client.Session().Shutdown();
  } else {
    client.Session().Leave();
  }
  pipeline.Stop();
  if (modeChange.joinable()) modeChange.join();
  client.Session().EndSession(endedBy.value_or(0));
  if (presentation.timerPolling == 0) UnSetHook(&queue);
  if (windows) stream::ForgetWindowPositions(*windows);
  const double elapsed = std::chrono::duration<double>(SteadyClock::now() - start).count();
  std::printf("\nsent %llu frames, %llu bytes in %.1f s, %.1f frames/s\n",
              static_cast<unsigned long long>(pipeline.FramesSent()),
              static_cast<unsigned long long>(pipeline.BytesSent()), elapsed,
              static_cast<double>(pipeline.FramesSent()) / elapsed);
  return exitCode;
}

}  // namespace showcast::cli
