// The real session, picture threads and display behind presenting: the session and pipeline of
// the stream library over the capture library, and the display of the screen presented with the
// picture-mode questions asked where the front end asks them.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/message_queue.h"
#include "platform/top_level_windows.h"
#include "showcast/join/discovery_client.h"
#include "showcast/present/display_choice.h"
#include "showcast/present/presented_display.h"
#include "showcast/present/presenting.h"
#include "showcast/stream/depth_kick.h"
#include "showcast/stream/pipeline.h"
#include "showcast/stream/presentation_settings.h"
#include "showcast/stream/session.h"
#include "showcast/window/view.h"

namespace showcast::app {

// How long leaving, Stop and the session's end wait for the capture thread, which may sit in
// the capture library.
inline constexpr platform::Milliseconds kCaptureThreadBound{5000};

// Where a session's connected notices go and how long its connect may take.
struct SessionTarget {
  join::DiscoverySettings notices;
  // The notices' destination was the user's own choice, so it is kept for every gateway.
  bool noticeDestinationGiven = false;
  platform::Milliseconds connectTimeout = stream::SessionSettings{}.connectTimeout;
};

// What the pictures may use besides the capture library, each null when not wanted.
struct PictureAids {
  stream::DepthKick* depthKick = nullptr;
  platform::TopLevelWindows* windows = nullptr;
};

class SessionStream final : public PresentationStream {
 public:
  // Workers post to `window`; `settings` gives the presentation settings in force at each Send.
  SessionStream(platform::MessageQueue& window, stream::CapturePort& capture,
                std::function<stream::PresentationSettings()> settings, SessionTarget target,
                platform::Milliseconds captureBound = kCaptureThreadBound);
  ~SessionStream() override;
  SessionStream(const SessionStream&) = delete;
  SessionStream& operator=(const SessionStream&) = delete;

  stream::StreamingState& State() override { return Current().state; }
  bool MakeBuffers(int widthPx, int heightPx) override;
  stream::ConnectResult Connect(const std::string& address, std::uint16_t port,
                                const std::string& password) override;
  void StartThreads() override;
  bool End(std::uintptr_t reason, bool sayGoodbye) override;
  void OnCaptureTick() override;
  void OnArmTick() override;
  void OnDrawNotice(std::uintptr_t wParam, std::intptr_t lParam) override;
  void OnAcceptedInNoticeMode() override;
  void ChangePictureMode() override;

  // Lets the pictures of the next MakeBuffers on use `aids`, which must outlive them.
  void UsePictureAids(PictureAids aids) { aids_ = aids; }
  // What the pictures of the current session have sent so far.
  std::uint64_t FramesSent() const;
  std::uint64_t BytesSent() const;

 private:
  // One session's state, session and pipeline, dropped whole when its capture thread hangs.
  struct Live {
    Live(platform::MessageQueue& window, platform::Clock& clock,
         std::function<void()> connectedNotice)
        : session(state, window, clock, std::move(connectedNotice)) {}
    stream::StreamingState state;
    stream::Session session;
    std::unique_ptr<stream::Pipeline> pipeline;
    std::thread modeChange;
  };
  Live& Current();
  bool StopPipeline(Live& live);

  platform::MessageQueue& window_;
  stream::CapturePort& capture_;
  std::function<stream::PresentationSettings()> settings_;
  SessionTarget target_;
  platform::Milliseconds captureBound_;
  PictureAids aids_;
  platform::RealClock clock_;
  // Written by Connect, read by the receiver that sends the connected notice.
  std::mutex gatewayAddressMutex_;
  std::string gatewayAddress_;
  std::unique_ptr<Live> live_;
};

// The display of the capture screen a name gives, its picture-mode questions put through
// `prompts`.
class NamedScreen final : public PresentedScreen {
 public:
  // `beforeFirstSwitch` is told before an X display is first switched to another mode.
  NamedScreen(std::string screenName, stream::PictureModePrompts& prompts,
              BeforeFirstSwitch beforeFirstSwitch = {})
      : screenName_(std::move(screenName)),
        prompts_(prompts),
        beforeFirstSwitch_(std::move(beforeFirstSwitch)) {}

  // Opens the screen's display, as every call below does first; false, with openError() telling
  // why, when it cannot be read.
  bool Open();
  const std::string& openError() const { return openError_; }
  stream::PictureModeChoice ChoosePictureMode() override;
  int WidthPx() override;
  int HeightPx() override;
  std::uint8_t LowSpeedColourCode() override;
  // Puts the display mode read at the first Send back where a switch since changed it; nothing
  // when no Send read the display. False when the display refused.
  bool RestoreStartMode();
  // The depth switch an 8-bit display gets once per run; null until the display has been read.
  stream::DepthKick* DepthKick();

 private:
  std::string screenName_;
  stream::PictureModePrompts& prompts_;
  BeforeFirstSwitch beforeFirstSwitch_;
  std::string openError_;
  std::optional<PresentedDisplay> display_;
  std::optional<ControlledDisplay> controlled_;
  std::optional<stream::DepthKick> depthKick_;
};

// The picture-mode questions asked in the window.
class WindowPrompts final : public stream::PictureModePrompts {
 public:
  explicit WindowPrompts(View& view) : view_(view) {}

  bool AskToChangeUnsupportedMode() override;
  void TellCannotChangeMode() override;

 private:
  View& view_;
};

}  // namespace showcast::app
