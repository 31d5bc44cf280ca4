#include "showcast/present/presenting.h"

#include "showcast/stream/mode_change.h"
#include "showcast/stream/pipeline.h"

namespace showcast::app {
namespace {

using namespace control;

// The label pictures of Send and Stop, which the layouts show one of each.
constexpr int kSendLabels[] = {label::kSendNormal, label::kSendHover, label::kSendSecond,
                               label::kSendDisabled};
constexpr int kStopLabels[] = {label::kStopNormal, label::kStopHover, label::kStopSecond,
                               label::kStopDisabled};

}  // namespace

Presenting::Presenting(PresentingPorts ports, join::JoinFlow& joinFlow,
                       const join::AdapterState& adapter)
    : ports_(ports), joinFlow_(joinFlow), adapter_(adapter), selection_(joinFlow.selection()) {}

void Presenting::OnSend() {
  View& view = ports_.window.shell().view;
  if (!view.IsControlEnabled(kSend)) return;
  const stream::PictureModeChoice choice = ports_.screen.ChoosePictureMode();
  if (choice.exitProgram) {
    ports_.window.OnCancel();
    return;
  }
  stream::StreamingState& state = ports_.stream.State();
  state.resolutionCode = choice.codes.resolutionCode;
  state.colourCode = choice.codes.colourCode;

  MainWindow& window = ports_.window;
  window.BusyStart();
  int runs = 1;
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
  presenting_ = true;
  const stream::PresentationSettings& settings = Settings();
  if (settings.highSpeed != 0) state.colourCode = 4;
  if (!ports_.stream.MakeBuffers(ports_.screen.WidthPx(), ports_.screen.HeightPx())) {
    presenting_ = false;
    view.ShowMessage(kCreateBuffersFailed, "Error", MessageIcon::kStop);
    return;
  }
  SetTrayStatus(icon::kConnected, kConnectedTip + selection_.gatewayAddress);
  const stream::ConnectResult result = ports_.stream.Connect(
      selection_.gatewayAddress, selection_.gatewayPort, window.PasswordText());
  if (result == stream::ConnectResult::ConnectFailed) {
    SetTrayStatus(icon::kDisconnected, kDisconnectedText);
    presenting_ = false;
    view.EnableControl(kSend, true);
    view.SetButtonPushed(kSend, false);
    view.EnableControl(kStop, false);
    ShowLabels(label::kSendNormal, label::kStopHover);
    view.RedrawWindow();
    ports_.stream.End(0, false);
    return;
  }
  ports_.stream.StartThreads();
  PresentingLayout();
  // Only the tray icon brings a hidden window back; without one it goes to the task bar.
  if (window.trayIconShown()) {
    view.HideWindow();
  } else {
    view.MinimizeWindow();
  }
}

void Presenting::FillListFromTable() {
  // Every row found is listed and the last one is the gateway presented to; the rows of the join
  // go first, as they would otherwise stand twice in the list.
  View& view = ports_.window.shell().view;
  join::GatewayTable& table = ports_.search.Table();
  view.ClearGatewayList();
  for (std::size_t row = 0; row < table.Count(); ++row) {
    table.SetCurrentIndex(row);
    const join::GatewayEntry& entry = table.Rows()[row];
    selection_.gatewayAddress = std::string(entry.AddressView());
    selection_.gatewayPort = entry.port;
    view.AddGatewayListRow(std::string(entry.NameView()) + " ( " + std::string(entry.MacView()) +
                           " )");
  }
  view.SelectGatewayListRow(table.CurrentIndex());
}

void Presenting::ListFirstRowOnly() {
  View& view = ports_.window.shell().view;
  join::GatewayTable& table = ports_.search.Table();
  table.SetCurrentIndex(0);
  const join::GatewayEntry& entry = table.Rows()[0];
  selection_.gatewayAddress = std::string(entry.AddressView());
  selection_.gatewayPort = entry.port;
  view.ClearGatewayList();
  view.AddGatewayListRow(std::string(entry.NameView()) + " ( " + std::string(entry.MacView()) +
                         " )");
  view.SelectGatewayListRow(0);
}

void Presenting::ShowNotFound() {
  MainWindow& window = ports_.window;
  View& view = window.shell().view;
  window.ShowScreen(Screen::kGatewayNotFound);
  for (const int id : {kSend, kStop, kHOption, kLOption, kRefresh, kExit1}) {
    view.ShowControl(id, false);
    view.EnableControl(id, false);
  }
  for (const int label : kSendLabels) view.ShowControl(label, false);
  for (const int label : kStopLabels) view.ShowControl(label, false);
  view.RedrawWindow();
  window.BusyEnd();
}

void Presenting::ShowLabels(int sendLabel, int stopLabel) {
  View& view = ports_.window.shell().view;
  for (const int label : kSendLabels) view.ShowControl(label, label == sendLabel);
  for (const int label : kStopLabels) view.ShowControl(label, label == stopLabel);
}

void Presenting::PresentingLayout() {
  View& view = ports_.window.shell().view;
  view.EnableControl(kSend, false);
  view.SetButtonPushed(kSend, true);
  view.ShowControl(kStop, true);
  view.EnableControl(kStop, false);
  ShowLabels(label::kSendHover, label::kStopNormal);
  for (const int id : {kSearch, kRefresh, kGatewayList}) view.EnableControl(id, false);
}

void Presenting::EndOfPresentationLayout() {
  View& view = ports_.window.shell().view;
  view.EnableControl(kSend, true);
  view.SetButtonPushed(kSend, false);
  view.EnableControl(kStop, false);
  ShowLabels(label::kSendNormal, label::kStopHover);
  for (const int id : {kHOption, kLOption, kExit, kExit1, kSearch, kRefresh, kGatewayList}) {
    view.EnableControl(id, true);
  }
  for (const int id : {kSend, kStop}) view.RedrawControl(id);
  qualityBar_ = 0;
}

void Presenting::BringWindowBack() {
  MainWindow& window = ports_.window;
  View& view = window.shell().view;
  view.ShowWindowNormal();
  view.RedrawWindow();
  view.BringToFront();
  view.SetFocus(kMainWindow);
  window.shell().queue.Post(
      {message::kHoverEnd, static_cast<std::uintptr_t>(kMainWindow), kStop, {}});
}

void Presenting::SetTrayStatus(int icon, const std::string& tip) {
  ports_.window.SetTrayStatus(icon, tip);
}

void Presenting::StopTimers() {
  TimerPort& timers = ports_.window.shell().timers;
  for (const int id :
       {kAutoDisconnectTimer, kCaptureTickTimer, kCaptureArmTimer, kRefreshPassTimer}) {
    timers.Stop(id);
  }
}

void Presenting::EndSessionThreads(std::uintptr_t reason, bool sayGoodbye) {
  stream::StreamingState& state = ports_.stream.State();
  state.goEvent.Reset();
  state.stopEvent.Set();
  StopTimers();
  presenting_ = false;
  selection_.listFromDiscovery = false;
  ports_.stream.End(reason, sayGoodbye);
  ports_.stream.State().ClearFrameSlots();
  ports_.stream.State().paused = 0;
}

void Presenting::OnStop() {
  EndSessionThreads(0, false);
  ports_.window.FocusWindow();
  EndOfPresentationLayout();
  ports_.window.SetStatus(kDisconnectedText);
  SetTrayStatus(icon::kDisconnected, kDisconnectedText);
  BringWindowBack();
}

void Presenting::OnSessionEnded(std::uintptr_t reason) {
  MainWindow& window = ports_.window;
  EndSessionThreads(reason, false);
  window.SetStatus(kDisconnectedText);
  SetTrayStatus(icon::kDisconnected, kDisconnectedText);
  if (reason == stream::kPasswordRefusedReason) {
    window.RefusePassword(true);
    window.shell().view.BringToFront();
  }
  EndOfPresentationLayout();
  window.SetLamps(false, true);
  BringWindowBack();
}

void Presenting::OnAccepted() {
  MainWindow& window = ports_.window;
  View& view = window.shell().view;
  view.ShowControl(kStop, true);
  view.EnableControl(kStop, true);
  view.SetButtonPushed(kStop, false);
  window.SetLamps(true, false);
  const stream::PresentationSettings& settings = Settings();
  TimerPort& timers = window.shell().timers;
  if (settings.autoDisconnect != 0) {
    timers.Start(kAutoDisconnectTimer, static_cast<int>(settings.autoDisconnectMs));
  }
  const stream::CaptureTimers periods = stream::TimersFor(settings);
  timers.Start(kCaptureTickTimer, static_cast<int>(periods.captureTickMs));
  if (periods.armTickMs != 0) {
    timers.Start(kCaptureArmTimer, static_cast<int>(periods.armTickMs));
    ports_.stream.OnAcceptedInNoticeMode();
  }
}

void Presenting::OnHotKey(std::intptr_t code) {
  if (code != message::kHotKeyCode) return;
  if (ports_.search.Table().Count() == 0 || hotKeyDebounce_) return;
  hotKeyDebounce_ = true;
  ports_.window.shell().timers.Start(kHotKeyTimer, kHotKeyDebounceMs);
  if (!presenting_) {
    OnSend();
  } else {
    OnStop();
  }
}

bool Presenting::OnMessage(const platform::Message& message) {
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
      qualityBar_ = 1000 - static_cast<int>(message.wParam);
      return true;
    case stream::kStatusTextMessage:
      ports_.window.SetStatus(message.text);
      return true;
    case stream::kPresentationAcceptedMessage:
      if (presenting_) OnAccepted();
      return true;
    case stream::kModeChangeStartedMessage:
    case stream::kModeChangeEndedMessage: {
      // The gateway must answer one change before the next, or the end, can be asked for.
      const bool enable = message.number == stream::kModeChangeEndedMessage;
      for (const int id : {kHOption, kLOption, kExit, kExit1}) {
        ports_.window.shell().view.EnableControl(id, enable);
      }
      ports_.window.shell().view.EnableControl(kStop, enable && presenting_);
      return true;
    }
    case stream::kStopCaptureTimersMessage:
      ports_.window.shell().timers.Stop(kCaptureTickTimer);
      ports_.window.shell().timers.Stop(kCaptureArmTimer);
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
    window.shell().view.RedrawControl(kHOption);
    window.shell().view.RedrawControl(kLOption);
    return true;
  }
  stream::StreamingState& state = ports_.stream.State();
  state.modeChangePending = 1;
  state.colourCode = high ? std::uint8_t{4} : ports_.screen.LowSpeedColourCode();
  window.SelectPictureMode(high);
  window.shell().view.RedrawControl(kHOption);
  window.shell().view.RedrawControl(kLOption);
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
      ports_.window.shell().timers.Stop(kAutoDisconnectTimer);
      OnStop();
      return true;
    case kHotKeyTimer:
      ports_.window.shell().timers.Stop(kHotKeyTimer);
      hotKeyDebounce_ = false;
      return true;
    default:
      return false;
  }
}

void Presenting::StopForExit() {
  EndSessionThreads(0, true);
}

}  // namespace showcast::app
