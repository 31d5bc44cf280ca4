/*
 * Carries a presentation from Send to its end, working through the ports for the window, the
 * network probe, the gateway search, the stream and the screen. OnSend settles the picture codes,
 * finds the gateway, writes it into the join flow's selection, then makes buffers, connects and
 * starts the threads, in that order. What happens afterwards arrives through OnMessage and
 * OnTimer, which both consult presenting_ so that late events do not act on a finished session.
 * Stop, the session's own end and the program's exit all pass through EndSessionThreads.
 */
#include "showcast/present/presenting.h"

#include <string>
#include <vector>

#include "showcast/stream/mode_change.h"
#include "showcast/stream/pipeline.h"

namespace showcast::app {
namespace {

// The list's text of a gateway found.
std::string ListRowOf(const join::GatewayEntry& entry) {
  return std::string(entry.NameView()) + " ( " + std::string(entry.MacView()) + " )";
}

}  // namespace

// selection_ refers to the join flow's own selection, so an address written here is also what that
// flow sees. Both the flow and the adapter state must outlive this object.
Presenting::Presenting(PresentingPorts ports, join::JoinFlow& joinFlow,
                       const join::AdapterState& adapter)
    : ports_(ports), joinFlow_(joinFlow), adapter_(adapter), selection_(joinFlow.selection()) {}

void Presenting::OnSend() {
  MainWindow& window = ports_.window;
  if (!window.SendEnabled()) return;
  const stream::PictureModeChoice choice = ports_.screen.ChoosePictureMode();
  if (choice.exitProgram) {
    window.OnCancel();
    return;
  }
  // The codes must be in the shared state before Connect, since the gateway's info request is
  // answered from it there.
  stream::StreamingState& state = ports_.stream.State();
  state.resolutionCode = choice.codes.resolutionCode;
  state.colourCode = choice.codes.colourCode;

  window.BusyStart();
  int runs = 1;
  // Up to three probes. A reply earns a search of 3 runs; after three failures only 1 run is made,
  // and the waits have added 4.5 s in high-speed mode 1 or 9 s otherwise.
  for (int probe = 0; probe < 3; ++probe) {
    if (ports_.network.StartPing(selection_.gatewayAddress)) {
      runs = 3;
      break;
    }
    window.WaitPumping(window.highSpeedMode() == 1 ? 1500 : 3000);
    runs = 1;
  }
  ports_.search.DrainDiscoverySocket();
  ports_.search.SearchGateways(runs);
  if (ports_.search.Table().Count() != 0) {
    FillListFromTable();
  } else if (adapter_.adapterPresent && !selection_.listFromDiscovery &&
             joinFlow_.HasJoinRecord()) {
    // The PC has left the gateway's network since the join.
    joinFlow_.Rejoin();
    // Rejoin shows its result only through the table, so the count is read a second time.
    if (ports_.search.Table().Count() == 0) {
      ShowNotFound();
      return;
    }
    ListFirstRowOnly();
  } else {
    ShowNotFound();
    return;
  }
  window.BusyEnd();

  state.ClearFrameSlots();
  // Set before connecting, because OnMessage drops the gateway's acceptance while this is false.
  // Both failure paths below have to clear it again.
  presenting_ = true;
  const stream::PresentationSettings& settings = Settings();
  // High speed overrides the code taken from the display. This too has to come before Connect.
  if (settings.highSpeed != 0) state.colourCode = 4;
  if (!ports_.stream.MakeBuffers(ports_.screen.WidthPx(), ports_.screen.HeightPx())) {
    presenting_ = false;
    window.ShowError(kCreateBuffersFailed);
    return;
  }
  SetTrayStatus(icon::kConnected, kConnectedTip + selection_.gatewayAddress);
  const stream::ConnectResult result = ports_.stream.Connect(
      selection_.gatewayAddress, selection_.gatewayPort, window.PasswordText());
  if (result == stream::ConnectResult::ConnectFailed) {
    SetTrayStatus(icon::kDisconnected, kDisconnectedText);
    presenting_ = false;
    window.ShowSendAgainLayout();
    ports_.stream.End(0, false);
    return;
  }
  // Needs the buffers made above: SessionStream throws when there is no pipeline to start.
  ports_.stream.StartThreads();
  window.ShowSendingLayout();
  window.StepAsideForPresenting();
}

void Presenting::FillListFromTable() {
  // Every row found is listed and the last one is the gateway presented to; the rows of the join
  // go first, as they would otherwise stand twice in the list.
  join::GatewayTable& table = ports_.search.Table();
  std::vector<std::string> rows;
  for (std::size_t row = 0; row < table.Count(); ++row) {
    // The index and the selection move together. With three rows the loop ends on index 2, with
    // row 2's address and port selected and row 2 passed to the window as current.
    table.SetCurrentIndex(row);
    const join::GatewayEntry& entry = table.Rows()[row];
    selection_.gatewayAddress = std::string(entry.AddressView());
    selection_.gatewayPort = entry.port;
    rows.push_back(ListRowOf(entry));
  }
  ports_.window.ListGatewaysFound(rows, table.CurrentIndex());
}

// Needs at least one row, as Rows()[0] is read unchecked; OnSend looks at the count first.
void Presenting::ListFirstRowOnly() {
  join::GatewayTable& table = ports_.search.Table();
  table.SetCurrentIndex(0);
  const join::GatewayEntry& entry = table.Rows()[0];
  selection_.gatewayAddress = std::string(entry.AddressView());
  selection_.gatewayPort = entry.port;
  ports_.window.ListGatewaysFound({ListRowOf(entry)}, 0);
}

void Presenting::EndOfPresentation() {
  ports_.window.ShowPresentationEndedLayout();
  qualityBar_ = 0;
}

void Presenting::ShowNotFound() {
  ports_.window.ShowGatewayNotFoundLayout();
  ports_.window.BusyEnd();
}

void Presenting::SetTrayStatus(int icon, const std::string& tip) {
  ports_.window.SetTrayStatus(icon, tip);
}

// The hot-key timer is deliberately absent from this list: its tick is what clears
// hotKeyDebounce_, so stopping it here would leave the hot key dead.
void Presenting::StopTimers() {
  for (const int id :
       {kAutoDisconnectTimer, kCaptureTickTimer, kCaptureArmTimer, kRefreshPassTimer}) {
    ports_.window.StopTimer(id);
  }
}

void Presenting::EndSessionThreads(std::uintptr_t reason, bool sayGoodbye) {
  stream::StreamingState& state = ports_.stream.State();
  // Workers are held back and told to stop before End starts waiting for them.
  state.goEvent.Reset();
  state.stopEvent.Set();
  StopTimers();
  presenting_ = false;
  // Cleared so that the next Send may fall back on Rejoin when its search finds nothing.
  selection_.listFromDiscovery = false;
  ports_.stream.End(reason, sayGoodbye);
  // State() is asked for anew instead of using the reference above: when End had to abandon a hung
  // session, that reference still names the old state, while this call gives the next session's.
  ports_.stream.State().ClearFrameSlots();
  ports_.stream.State().paused = 0;
}

void Presenting::OnStop() {
  EndSessionThreads(0, false);
  ports_.window.FocusWindow();
  EndOfPresentation();
  ports_.window.SetStatus(kDisconnectedText);
  SetTrayStatus(icon::kDisconnected, kDisconnectedText);
  ports_.window.ComeBackFromPresenting();
}

void Presenting::OnSessionEnded(std::uintptr_t reason) {
  MainWindow& window = ports_.window;
  EndSessionThreads(reason, false);
  window.SetStatus(kDisconnectedText);
  SetTrayStatus(icon::kDisconnected, kDisconnectedText);
  if (reason == stream::kPasswordRefusedReason) {
    window.RefusePassword(true);
    window.BringToFront();
  }
  EndOfPresentation();
  window.SetLamps(false, true);
  window.ComeBackFromPresenting();
}

void Presenting::OnAccepted() {
  MainWindow& window = ports_.window;
  window.ShowAcceptedLayout();
  window.SetLamps(true, false);
  const stream::PresentationSettings& settings = Settings();
  if (settings.autoDisconnect != 0) {
    window.StartTimer(kAutoDisconnectTimer, static_cast<int>(settings.autoDisconnectMs));
  }
  const stream::CaptureTimers periods = stream::TimersFor(settings);
  window.StartTimer(kCaptureTickTimer, static_cast<int>(periods.captureTickMs));
  // An arm period of 0 means capture runs on the tick alone, so there is neither an arm timer nor
  // a notice mode to begin.
  if (periods.armTickMs != 0) {
    window.StartTimer(kCaptureArmTimer, static_cast<int>(periods.armTickMs));
    ports_.stream.OnAcceptedInNoticeMode();
  }
}

void Presenting::OnHotKey(std::intptr_t code) {
  if (code != message::kHotKeyCode) return;
  if (ports_.search.Table().Count() == 0 || hotKeyDebounce_) return;
  // Set before OnSend, which pumps messages while it waits: a second press handled in there would
  // find presenting_ still false and start another Send. Presses within 2000 ms are dropped.
  hotKeyDebounce_ = true;
  ports_.window.StartTimer(kHotKeyTimer, kHotKeyDebounceMs);
  if (!presenting_) {
    OnSend();
  } else {
    OnStop();
  }
}

bool Presenting::OnMessage(const platform::Message& message) {
  // A registered number of 0 means there is none, and without this test a message numbered 0 would
  // match it.
  if (ports_.hotKeyMessage != 0 && message.number == ports_.hotKeyMessage) {
    OnHotKey(message.lParam);
    return true;
  }
  if (ports_.drawMessage != 0 && message.number == ports_.drawMessage) {
    // Drawing is tracked only while capture follows it instead of the periodic tick.
    if (presenting_ && Settings().timerPolling == 0) {
      ports_.stream.OnDrawNotice(message.wParam, message.lParam);
    }
    return true;
  }
  switch (message.number) {
    case stream::kSessionEndedMessage:
      OnSessionEnded(message.wParam);
      return true;
    case stream::kRoundTripMessage:
      // A longer round trip gives a lower bar: 30 becomes 970, and anything above 1000 goes
      // negative.
      qualityBar_ = 1000 - static_cast<int>(message.wParam);
      return true;
    case stream::kStatusTextMessage:
      ports_.window.SetStatus(message.text);
      return true;
    case stream::kPresentationAcceptedMessage:
      // An acceptance still queued after Stop is swallowed; acting on it would start capture
      // timers with no session.
      if (presenting_) OnAccepted();
      return true;
    case stream::kModeChangeStartedMessage:
    case stream::kModeChangeEndedMessage: {
      // The gateway must answer one change before the next, or the end, can be asked for.
      ports_.window.EnableWhileModeChanges(message.number == stream::kModeChangeEndedMessage,
                                           presenting_);
      return true;
    }
    case stream::kStopCaptureTimersMessage:
      ports_.window.StopTimer(kCaptureTickTimer);
      ports_.window.StopTimer(kCaptureArmTimer);
      return true;
    default:
      return false;
  }
}

bool Presenting::OnPictureMode(bool high) {
  if (!presenting_) return false;
  MainWindow& window = ports_.window;
  const bool highNow = Settings().highSpeed != 0;
  if (high == highNow) {
    window.FocusWindow();
    window.RedrawPictureModePair();
    return true;
  }
  stream::StreamingState& state = ports_.stream.State();
  // Both fields are set before ChangePictureMode, whose thread reads them from the shared state.
  state.modeChangePending = 1;
  state.colourCode = high ? std::uint8_t{4} : ports_.screen.LowSpeedColourCode();
  window.SelectPictureMode(high);
  window.RedrawPictureModePair();
  ports_.stream.ChangePictureMode();
  return true;
}

bool Presenting::OnTimer(int id) {
  switch (id) {
    case kCaptureTickTimer:
      if (presenting_) ports_.stream.OnCaptureTick();
      return true;
    case kCaptureArmTimer:
      if (presenting_) ports_.stream.OnArmTick();
      return true;
    case kAutoDisconnectTimer:
      // These timers repeat until stopped, so one meant to fire once stops itself first.
      ports_.window.StopTimer(kAutoDisconnectTimer);
      OnStop();
      return true;
    case kHotKeyTimer:
      ports_.window.StopTimer(kHotKeyTimer);
      hotKeyDebounce_ = false;
      return true;
    default:
      return false;
  }
}

// Also runs when nothing is being presented. With SessionStream, asking for the state creates a
// session if there is none, so End has one to send the exit message through.
void Presenting::StopForExit() {
  EndSessionThreads(0, true);
}

}  // namespace showcast::app
