// Presenting from the main window: Send, Stop, the hot key and the automatic disconnect, the
// tray status while the window is hidden, and the window's side of the session (its end, the
// gateway's acceptance, the round trip). It runs on the main thread over the window controller
// and ports, so the desktop window, the headless wizard and the tests share it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/message_queue.h"
#include "showcast/join/adapter_state.h"
#include "showcast/join/gateway_list.h"
#include "showcast/join/join_flow.h"
#include "showcast/join/join_ports.h"
#include "showcast/stream/picture_mode.h"
#include "showcast/stream/session.h"
#include "showcast/stream/streaming_state.h"
#include "showcast/window/main_window.h"

namespace showcast::app {

inline constexpr int kCaptureTickTimer = 4096;
inline constexpr int kCaptureArmTimer = 4099;
inline constexpr int kAutoDisconnectTimer = 4101;
inline constexpr int kHotKeyTimer = 4102;
inline constexpr int kHotKeyDebounceMs = 2000;
inline constexpr int kRefreshPassTimer = 4107;

inline constexpr const char* kConnectedTip = "Connected to ";
inline constexpr const char* kDisconnectedText = "Disconnected";
inline constexpr const char* kCreateBuffersFailed = "Create buffers fail !";

// The session with the gateway and the picture threads, as Send, Stop and the exit drive them.
class PresentationStream {
 public:
  virtual ~PresentationStream() = default;
  // The state the session and the threads share; the codes set here go out in the info message.
  virtual stream::StreamingState& State() = 0;
  // Makes the frame buffers for a screen of this size; false when they cannot be had.
  virtual bool MakeBuffers(int widthPx, int heightPx) = 0;
  // ConnectSession: connects, starts the receiver and answers the gateway's info request.
  virtual stream::ConnectResult Connect(const std::string& address, std::uint16_t port,
                                        const std::string& password) = 0;
  // Starts the sender thread, then the capture thread.
  virtual void StartThreads() = 0;
  // Ends the session: with `sayGoodbye` the exit message goes first (bounded, also with no
  // session open); then the socket is shut down, the threads are stopped and the socket closed.
  // `reason` is the session-ended reason, 0 for the program's own stop. False when the capture
  // thread did not end within its bound: its session is abandoned and the next one starts afresh.
  virtual bool End(std::uintptr_t reason, bool sayGoodbye) = 0;
  // The capture timers and the drawing notices.
  virtual void OnCaptureTick() = 0;
  virtual void OnArmTick() = 0;
  virtual void OnDrawNotice(std::uintptr_t wParam, std::intptr_t lParam) = 0;
  // The gateway accepted the presentation while capture follows drawing notices.
  virtual void OnAcceptedInNoticeMode() = 0;
  // Announces the picture mode set in the state (modeChangePending and colourCode) on a thread
  // of its own, as the picture-mode buttons do while presenting.
  virtual void ChangePictureMode() = 0;
};

// The display as Send sees it: the picture mode to announce and the screen's size.
class PresentedScreen {
 public:
  virtual ~PresentedScreen() = default;
  // Reads the display mode, switching it (after asking) where the gateway cannot show it.
  virtual stream::PictureModeChoice ChoosePictureMode() = 0;
  virtual int WidthPx() = 0;
  virtual int HeightPx() = 0;
  // The colour code of low-speed pictures chosen while presenting: the display's, after a
  // 1024-wide 24-bit display was switched to 16 bits (8), or 4 when that switch failed.
  virtual std::uint8_t LowSpeedColourCode() = 0;
};

struct PresentingPorts {
  MainWindow& window;
  join::NetworkPort& network;  // the gateway probe
  join::SearchPort& search;
  PresentationStream& stream;
  PresentedScreen& screen;
  // The registered number of the hook library's hot-key message; 0 when there is none.
  std::uint32_t hotKeyMessage = 0;
  // The drawing notice's registered number; 0 when there is none.
  std::uint32_t drawMessage = 0;
};

class Presenting {
 public:
  // `joinFlow` gives the gateway chosen and the way back to its network; `adapter` whether a
  // card is there to go back with.
  Presenting(PresentingPorts ports, join::JoinFlow& joinFlow, const join::AdapterState& adapter);

  // "Send": finds the gateway again, connects and starts the pictures; nothing while "Send" is
  // disabled.
  void OnSend();
  // "Stop": ends the presentation and brings the window back.
  void OnStop();
  // The window's messages and timers this unit answers; false for others.
  bool OnMessage(const platform::Message& message);
  bool OnTimer(int id);
  // "HOption" (`high`) or "LOption"; false when not presenting, for the window to record alone.
  bool OnPictureMode(bool high);
  // The exit's part, before the network is put back: the pictures stop, the exit message goes
  // and the session socket closes.
  void StopForExit();

  bool presenting() const { return presenting_; }
  int qualityBar() const { return qualityBar_; }

 private:
  void OnHotKey(std::intptr_t code);
  void OnSessionEnded(std::uintptr_t reason);
  void OnAccepted();
  void StopTimers();
  void EndSessionThreads(std::uintptr_t reason, bool sayGoodbye);
  void FillListFromTable();
  void ListFirstRowOnly();
  void ShowNotFound();
  void EndOfPresentation();
  void SetTrayStatus(int icon, const std::string& tip);
  const stream::PresentationSettings& Settings() { return ports_.window.options().settings; }

  PresentingPorts ports_;
  join::JoinFlow& joinFlow_;
  const join::AdapterState& adapter_;
  join::GatewaySelection& selection_;
  bool presenting_ = false;
  bool hotKeyDebounce_ = false;
  int qualityBar_ = 0;
};

}  // namespace showcast::app
