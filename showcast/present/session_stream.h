// The real session, picture threads and display behind presenting from the window: the session
// and pipeline of the stream library over the capture library the start loaded, and the display
// of the screen presented with the picture-mode questions asked in the window.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/message_queue.h"
#include "showcast/join/discovery_client.h"
#include "showcast/present/display_choice.h"
#include "showcast/present/presented_display.h"
#include "showcast/present/presenting.h"
#include "showcast/stream/pipeline.h"
#include "showcast/stream/presentation_settings.h"
#include "showcast/stream/session.h"
#include "showcast/window/view.h"

namespace showcast::app {

// How long leaving, Stop and the session's end wait for the capture thread, which may sit in
// the capture library.
inline constexpr platform::Milliseconds kCaptureThreadBound{5000};

class SessionStream final : public PresentationStream {
 public:
  // Workers post to `window`; `settings` gives the presentation settings in force at each Send;
  // connected notices go where `notices` says.
  SessionStream(platform::MessageQueue& window, stream::CapturePort& capture,
                std::function<stream::PresentationSettings()> settings,
                join::DiscoverySettings notices,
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
  join::DiscoverySettings notices_;
  platform::Milliseconds captureBound_;
  platform::RealClock clock_;
  // Written by Connect, read by the receiver that sends the connected notice.
  std::mutex gatewayAddressMutex_;
  std::string gatewayAddress_;
  std::unique_ptr<Live> live_;
};

// The display of the capture screen the environment names, asked about in the window.
class WindowScreen final : public PresentedScreen, private stream::PictureModePrompts {
 public:
  // `beforeFirstSwitch` is told before an X display is first switched to another mode.
  explicit WindowScreen(View& view, BeforeFirstSwitch beforeFirstSwitch = {})
      : view_(view), beforeFirstSwitch_(std::move(beforeFirstSwitch)) {}

  stream::PictureModeChoice ChoosePictureMode() override;
  int WidthPx() override;
  int HeightPx() override;
  std::uint8_t LowSpeedColourCode() override;
  // Puts the display mode read at the first Send back where a switch since changed it; nothing
  // when no Send read the display.
  void RestoreStartMode();

 private:
  bool AskToChangeUnsupportedMode() override;
  void TellCannotChangeMode() override;
  bool Open();

  View& view_;
  BeforeFirstSwitch beforeFirstSwitch_;
  std::optional<PresentedDisplay> display_;
  std::optional<ControlledDisplay> controlled_;
};

}  // namespace showcast::app
