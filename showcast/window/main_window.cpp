#include "showcast/window/main_window.h"

#include <algorithm>
#include <stdexcept>

namespace showcast::app {
namespace {

using namespace control;

constexpr const char* kXpWepRefusal =
    "KRV20 player cannot support WEP mode in Windows XP.\nOnly High-Speed Mode is supported.";
constexpr const char* kPasswordRefusal = "Incorrect password, please click Ok to try again.";

// The label pictures of Send and Stop, which the presenting layouts show one of each.
constexpr int kSendLabels[] = {label::kSendNormal, label::kSendHover, label::kSendSecond,
                               label::kSendDisabled};
constexpr int kStopLabels[] = {label::kStopNormal, label::kStopHover, label::kStopSecond,
                               label::kStopDisabled};

// Every label of a button, in the order the layout table names them.
std::vector<int> LabelsOf(int buttonId) {
  const ButtonInfo* info = FindButton(buttonId);
  if (info == nullptr || !info->labels) return {};
  return {info->labels->hover, info->labels->second, info->labels->disabled, info->labels->normal};
}

ButtonPictures OnlyNormal(std::string name) {
  return {std::move(name), {}, {}, {}};
}

}  // namespace

int WizardStateOf(Screen screen) {
  switch (screen) {
    case Screen::kWelcome:
    case Screen::kNetworkInstructions:
      return 0;
    case Screen::kGatewaySelection:
      return 1;
    case Screen::kPresentationOptions:
      return 2;
    case Screen::kGatewayNotFound:
      return 3;
  }
  throw std::logic_error("unknown screen");
}

MainWindow::MainWindow(ShellPorts ports, FlowHandlers flows, std::string applicationName)
    : ports_(ports), flows_(std::move(flows)), applicationName_(std::move(applicationName)) {
  for (const ButtonInfo& info : kButtons) {
    SkinButton button;
    button.id = info.id;
    button.hoverEnabled = info.hover;
    if (info.labels) button.labels = *info.labels;
    buttons_.push_back(button);
    if (info.hover) hoverButtons_.push_back(info.id);
  }
}

SkinButton& MainWindow::Button(int id) {
  const auto found = std::find_if(buttons_.begin(), buttons_.end(),
                                  [id](const SkinButton& button) { return button.id == id; });
  if (found == buttons_.end()) throw std::logic_error("no skinned button " + std::to_string(id));
  return *found;
}

const SkinButton& MainWindow::button(int id) const {
  return const_cast<MainWindow*>(this)->Button(id);
}

void MainWindow::Start() {
  ArmButtons();
  AddTrayIcon();
  SetStatus(kStartStatus);
  StartBlinking();
}

void MainWindow::ArmButtons() {
  View& view = ports_.view;
  for (const ButtonInfo& info : kButtons) {
    view.SetButtonPictures(info.id, PicturesForCaption(info.caption, info.hasDisabledPicture));
  }
  view.SetButtonPictures(kUseAdHoc, OnlyNormal("USEADHOCD"));
  ShowScreen(Screen::kWelcome);
  ApplyEnabled({kSend, kStop, kHOption, kLOption}, false);
}

void MainWindow::SetTrayStatus(int iconNumber, const std::string& tip) {
  ports_.tray.Remove(trayId_);
  trayId_ = iconNumber;
  trayShown_ = ports_.tray.Add(trayId_, iconNumber, tip);
}

bool MainWindow::AddTrayIcon() {
  trayShown_ = ports_.tray.Add(trayId_, kTrayIconId, applicationName_);
  return trayShown_;
}

void MainWindow::StartBlinking() {
  ports_.timers.Start(kBlinkTimer, kBlinkPeriodMs);
}

void MainWindow::SetStatus(const std::string& text) {
  ports_.view.SetStatusText(text);
}

void MainWindow::ApplyShown(std::initializer_list<int> ids, bool visible) {
  for (const int id : ids) ports_.view.ShowControl(id, visible);
}

void MainWindow::ApplyEnabled(std::initializer_list<int> ids, bool enabled) {
  for (const int id : ids) ports_.view.EnableControl(id, enabled);
}

void MainWindow::ShowScreen(Screen screen, bool passwordNeeded) {
  View& view = ports_.view;
  screen_ = screen;
  wizardState_ = WizardStateOf(screen);
  const auto hideLabelsOf = [&](int buttonId) {
    for (const int label : LabelsOf(buttonId)) view.ShowControl(label, false);
  };
  // Every screen has Hide and Exit; they are never hidden.
  ApplyShown({kHide, kExit}, true);
  switch (screen) {
    case Screen::kWelcome: {
      view.SetBackground(background::kWelcome);
      for (const ButtonInfo& info : kButtons) {
        if (info.id != kHide && info.id != kExit) view.ShowControl(info.id, false);
      }
      for (const LabelInfo& label : kLabels) view.ShowControl(label.id, false);
      for (const OtherControlInfo& other : kOtherControls) view.ShowControl(other.id, false);
      view.SetButtonPictures(kUseAdHoc,
                             OnlyNormal(highSpeedMode_ == 1 ? "USEADHOCD" : "USEADHOCU"));
      ApplyShown({kUseAdHoc, kNext, label::kNextNormal}, true);
      ApplyEnabled({kUseAdHoc, kNext}, true);
      ApplyEnabled({kSend, kStop, kHOption, kLOption}, false);
      break;
    }
    case Screen::kNetworkInstructions:
      view.SetBackground(background::kNetworkInstructions);
      ApplyShown({kNext}, false);
      hideLabelsOf(kNext);
      ApplyShown({kUseAdHoc}, false);
      ApplyEnabled({kUseAdHoc}, false);
      ApplyShown({kExit2, label::kExit2Normal, kSearch, label::kSearchNormal}, true);
      ApplyEnabled({kExit2, kSearch}, true);
      break;
    case Screen::kGatewaySelection:
      view.SetBackground(background::kGatewaySelection);
      ApplyShown({kUseAdHoc, kExit2, kSearch}, false);
      ApplyEnabled({kUseAdHoc, kExit2, kSearch}, false);
      hideLabelsOf(kExit2);
      hideLabelsOf(kSearch);
      ApplyShown({label::kNextSecond, label::kNextHover, label::kNextDisabled}, false);
      ApplyShown({kGatewayList, kNext, label::kNextNormal}, true);
      ApplyEnabled({kGatewayList, kNext}, true);
      ApplyShown({kPasswordPicture, kPasswordField}, passwordNeeded);
      HidePresentationControls();
      break;
    case Screen::kPresentationOptions:
      view.SetBackground(background::kPresentationOptions);
      ApplyShown({kGatewayList, kNext, kExit2, kSearch, kUseAdHoc}, false);
      ApplyEnabled({kGatewayList, kExit2, kSearch, kUseAdHoc}, false);
      hideLabelsOf(kNext);
      hideLabelsOf(kExit2);
      hideLabelsOf(kSearch);
      ApplyShown({label::kSendHover, label::kSendSecond, label::kSendDisabled, label::kStopNormal,
                  label::kStopHover, label::kStopSecond, label::kExit1Second, label::kExit1Disabled,
                  label::kExit1Hover},
                 false);
      ApplyShown({kPasswordPicture, kPasswordField}, false);
      ApplyShown({kExit1, label::kExit1Normal, kSend, label::kSendNormal, kStop,
                  label::kStopDisabled, kHOption, kLOption, kRefresh},
                 true);
      ApplyEnabled({kExit1, kSend, kHOption, kLOption, kRefresh}, true);
      ApplyEnabled({kStop}, false);
      SetLamps(true, false);
      if (!view.IsButtonPushed(kLOption)) {
        view.SetButtonPushed(kHOption, true);
        Button(kHOption).latched = true;
      }
      break;
    case Screen::kGatewayNotFound:
      view.SetBackground(background::kGatewayNotFound);
      ApplyShown({kGatewayList, kNext}, false);
      ApplyEnabled({kGatewayList}, false);
      hideLabelsOf(kNext);
      ApplyShown({label::kExit2Second, label::kExit2Hover, label::kExit2Disabled,
                  label::kSearchSecond, label::kSearchDisabled, label::kSearchHover},
                 false);
      ApplyShown({kExit2, label::kExit2Normal, kSearch, label::kSearchNormal}, true);
      ApplyEnabled({kExit2, kSearch}, true);
      HidePresentationControls();
      SetLamps(false, true);
      break;
  }
}

void MainWindow::HidePresentationControls() {
  // A search started from the presentation options screen leaves it for another; its controls
  // (Exit1 lies exactly under Exit2) must not stay behind on the new screen.
  for (const int id : {kExit1, kSend, kStop, kHOption, kLOption, kRefresh}) {
    ports_.view.ShowControl(id, false);
    ports_.view.EnableControl(id, false);
    for (const int label : LabelsOf(id)) ports_.view.ShowControl(label, false);
  }
}

bool MainWindow::SendEnabled() const {
  return ports_.view.IsControlEnabled(kSend);
}

void MainWindow::ShowSendStopLabels(int sendLabel, int stopLabel) {
  for (const int label : kSendLabels) ports_.view.ShowControl(label, label == sendLabel);
  for (const int label : kStopLabels) ports_.view.ShowControl(label, label == stopLabel);
}

void MainWindow::ShowSendingLayout() {
  View& view = ports_.view;
  view.EnableControl(kSend, false);
  view.SetButtonPushed(kSend, true);
  view.ShowControl(kStop, true);
  view.EnableControl(kStop, false);
  ShowSendStopLabels(label::kSendHover, label::kStopNormal);
  for (const int id : {kSearch, kRefresh, kGatewayList}) view.EnableControl(id, false);
}

void MainWindow::ShowAcceptedLayout() {
  ports_.view.ShowControl(kStop, true);
  ports_.view.EnableControl(kStop, true);
  ports_.view.SetButtonPushed(kStop, false);
}

void MainWindow::ShowSendAgainLayout() {
  View& view = ports_.view;
  view.EnableControl(kSend, true);
  view.SetButtonPushed(kSend, false);
  view.EnableControl(kStop, false);
  ShowSendStopLabels(label::kSendNormal, label::kStopHover);
  view.RedrawWindow();
}

void MainWindow::ShowPresentationEndedLayout() {
  View& view = ports_.view;
  view.EnableControl(kSend, true);
  view.SetButtonPushed(kSend, false);
  view.EnableControl(kStop, false);
  ShowSendStopLabels(label::kSendNormal, label::kStopHover);
  for (const int id : {kHOption, kLOption, kExit, kExit1, kSearch, kRefresh, kGatewayList}) {
    view.EnableControl(id, true);
  }
  for (const int id : {kSend, kStop}) view.RedrawControl(id);
}

void MainWindow::ShowGatewayNotFoundLayout() {
  View& view = ports_.view;
  ShowScreen(Screen::kGatewayNotFound);
  for (const int id : {kSend, kStop, kHOption, kLOption, kRefresh, kExit1}) {
    view.ShowControl(id, false);
    view.EnableControl(id, false);
  }
  for (const int label : kSendLabels) view.ShowControl(label, false);
  for (const int label : kStopLabels) view.ShowControl(label, false);
  view.RedrawWindow();
}

void MainWindow::ListGatewaysFound(const std::vector<std::string>& rows, std::size_t selected) {
  ports_.view.ClearGatewayList();
  for (const std::string& row : rows) ports_.view.AddGatewayListRow(row);
  ports_.view.SelectGatewayListRow(selected);
}

void MainWindow::EnableWhileModeChanges(bool enable, bool presenting) {
  for (const int id : {kHOption, kLOption, kExit, kExit1}) ports_.view.EnableControl(id, enable);
  ports_.view.EnableControl(kStop, enable && presenting);
}

void MainWindow::RedrawPictureModePair() {
  ports_.view.RedrawControl(kHOption);
  ports_.view.RedrawControl(kLOption);
}

void MainWindow::StepAsideForPresenting() {
  // Only the tray icon brings a hidden window back; without one it goes to the task bar.
  if (trayShown_) {
    ports_.view.HideWindow();
  } else {
    ports_.view.MinimizeWindow();
  }
}

void MainWindow::ComeBackFromPresenting() {
  View& view = ports_.view;
  view.ShowWindowNormal();
  view.RedrawWindow();
  view.BringToFront();
  view.SetFocus(kMainWindow);
  ports_.queue.Post({message::kHoverEnd, static_cast<std::uintptr_t>(kMainWindow), kStop, {}});
}

void MainWindow::BringToFront() {
  ports_.view.BringToFront();
}

void MainWindow::ShowError(const std::string& text) {
  ports_.view.ShowMessage(text, "Error", MessageIcon::kStop);
}

void MainWindow::StartTimer(int id, int periodMs) {
  ports_.timers.Start(id, periodMs);
}

void MainWindow::StopTimer(int id) {
  ports_.timers.Stop(id);
}

void MainWindow::SetLamps(bool ready, bool notReady) {
  readyLampOn_ = ready;
  notReadyLampOn_ = notReady;
}

void MainWindow::ForceHighSpeedMode() {
  ports_.view.SetButtonPictures(kUseAdHoc, OnlyNormal("USEADHOCD"));
  ports_.view.RedrawControl(kUseAdHoc);
  ports_.view.EnableControl(kUseAdHoc, false);
  highSpeedMode_ = 1;
}

void MainWindow::RefusePassword(bool refusedBySession) {
  View& view = ports_.view;
  if (refusedBySession) {
    passwordAccepted_ = false;
    view.SetPasswordTextRed(true);
  }
  view.ShowMessage(kPasswordRefusal, "Error", MessageIcon::kStop);
  view.ShowWindowNormal();
  view.RedrawControl(kPasswordField);
}

void MainWindow::BusyStart() {
  ports_.view.EnableWindow(false);
  ports_.busyNote.Post(message::kBusyNoteShow, 1);
}

void MainWindow::BusyEnd() {
  ports_.view.EnableWindow(true);
  ports_.busyNote.Post(message::kBusyNoteShow, 0);
  ports_.view.RedrawWindow();
}

void MainWindow::WaitPumping(int waitMs) {
  if (!flows_.waitPumping) throw std::logic_error("the window was given no way to wait");
  flows_.waitPumping(waitMs);
}

void MainWindow::ShowGatewaySelection(bool passwordNeeded) {
  ShowScreen(Screen::kGatewaySelection, passwordNeeded);
}

bool MainWindow::RefreshVisible() const {
  return ports_.view.IsControlVisible(kRefresh);
}

void MainWindow::SuspendPresenting() {
  ports_.view.ShowControl(kSend, false);
  for (const int label : LabelsOf(kSend)) ports_.view.ShowControl(label, false);
  ports_.view.EnableControl(kRefresh, false);
}

void MainWindow::ResumePresenting() {
  ports_.view.EnableControl(kRefresh, true);
  SetLamps(true, false);
  ApplyShown({kSend, label::kSendNormal}, true);
  ports_.view.EnableControl(kSend, true);
}

void MainWindow::EndRefreshHover() {
  ports_.queue.Post({message::kHoverEnd, static_cast<std::uintptr_t>(kMainWindow), kRefresh, {}});
}

void MainWindow::HideLamps() {
  SetLamps(false, false);
  ApplyShown({kReadyLampLit, kReadyLampDim, kNotReadyLampLit, kNotReadyLampDim}, false);
}

void MainWindow::LockHighSpeedChoice() {
  ports_.view.ShowControl(kUseAdHoc, false);
  ports_.view.EnableControl(kUseAdHoc, false);
}

void MainWindow::ClearGatewayList() {
  ports_.view.ClearGatewayList();
  ports_.view.ShowControl(kGatewayList, false);
  ports_.view.EnableControl(kGatewayList, false);
}

void MainWindow::AddGatewayListRow(const std::string& text) {
  ports_.view.AddGatewayListRow(text);
}

void MainWindow::SelectGatewayListRow(std::size_t row) {
  ports_.view.SelectGatewayListRow(row);
}

std::size_t MainWindow::SelectedGatewayListRow() const {
  return ports_.view.SelectedGatewayListRow();
}

void MainWindow::ShowPasswordField(bool visible) {
  ApplyShown({kPasswordPicture, kPasswordField}, visible);
}

void MainWindow::FocusPasswordField() {
  ports_.view.SetFocus(kPasswordField);
  ports_.view.ClearPasswordField();
}

void MainWindow::FocusWindow() {
  ports_.view.SetFocus(kMainWindow);
}

std::string MainWindow::PasswordText() const {
  return ports_.view.PasswordText();
}

void MainWindow::RedrawWindow() {
  ports_.view.RedrawWindow();
}

void MainWindow::RefuseJoinPassword() {
  RefusePassword(false);
  ports_.view.BringToFront();
  ports_.view.EnableWindow(true);
  ports_.busyNote.Post(message::kBusyNoteShow, 0);
}

void MainWindow::RefuseChange(const std::string& text) {
  ports_.view.EnableWindow(true);
  ports_.busyNote.Post(message::kBusyNoteShow, 0);
  ports_.view.ShowMessage(text, "Error", MessageIcon::kStop);
  ports_.view.BringToFront();
}

void MainWindow::FailAndExit(const std::string& text) {
  ports_.view.EnableWindow(true);
  ports_.busyNote.Post(message::kBusyNoteShow, 0);
  ports_.view.ShowMessage(text, "Error", MessageIcon::kStop);
  Exit();
}

void MainWindow::OnCommand(int id, Notification notification) {
  if (ended_) return;
  if (id == kGatewayList) {
    if (notification == Notification::kSelectionChanged && flows_.selectGateway) {
      flows_.selectGateway();
    }
    return;
  }
  if (id == kPasswordField) {
    if (notification == Notification::kFocusReceived) ports_.view.ClearPasswordField();
    return;
  }
  if (notification != Notification::kClicked) return;
  const auto run = [](const std::function<void()>& flow) {
    if (flow) flow();
  };
  switch (id) {
    case kHide:
      // Only the tray icon brings a hidden window back; without one the window would be lost to
      // the user, so it goes to the task bar instead.
      if (trayShown_) {
        ports_.view.HideWindow();
      } else {
        ports_.view.MinimizeWindow();
      }
      break;
    case kExit:
    case kExit1:
    case kExit2:
    case command::kTrayExit:
      Exit();
      break;
    case kNext:
    case kSearch:
      run(flows_.next);
      break;
    case kRefresh:
      run(flows_.refresh);
      break;
    case kSend:
      run(flows_.send);
      break;
    case kStop:
      run(flows_.stop);
      break;
    case kHOption:
    case kLOption:
      if (!flows_.pictureModeWhilePresenting ||
          !flows_.pictureModeWhilePresenting(id == kHOption)) {
        SelectPictureMode(id == kHOption);
      }
      break;
    case kUseAdHoc:
      ToggleHighSpeedMode();
      break;
    default:
      // Controls of the window that no screen shows cannot be clicked.
      break;
  }
}

void MainWindow::OnMessage(const platform::Message& message) {
  if (ended_) return;
  switch (message.number) {
    case message::kTrayNotification:
      HandleTray(message.lParam);
      break;
    case message::kHoverEnd:
      HandleHoverEnd(static_cast<int>(message.lParam), message.wParam);
      break;
    case message::kShowRunningWindow:
      ports_.view.ShowWindowNormal();
      break;
    default:
      // 2023 closes the tray menu properly and has no handler.
      if (flows_.presentingMessage) flows_.presentingMessage(message);
      break;
  }
}

void MainWindow::OnTimer(int id) {
  if (id == kBlinkTimer) {
    BlinkLamps();
  } else if (flows_.presentingTimer) {
    flows_.presentingTimer(id);
  }
}

void MainWindow::OnSystemCommand(std::uint32_t systemCommand) {
  if ((systemCommand & 0xFFF0u) == command::kAbout) ports_.view.ShowAbout();
}

void MainWindow::OnButtonMouseMove(int id) {
  const ButtonInfo* info = FindButton(id);
  if (info == nullptr) return;
  SkinButton& skin = Button(id);
  if (!skin.hoverEnabled) return;
  View& view = ports_.view;
  if (!highlightActive_) {
    highlightActive_ = true;
    view.UseHandCursorOnButtons();
    view.SetButtonPushed(id, true);
  }
  if (skin.labels.hover != 0) {
    view.ShowControl(skin.labels.hover, true);
    view.RedrawControl(skin.labels.hover);
  }
}

void MainWindow::OnButtonMouseDown(int id) {
  if (FindButton(id) != nullptr) Button(id).clicked = true;
}

void MainWindow::OnBackgroundMouseMove() {
  EndHoverOfAll();
}

void MainWindow::OnConfirm() {}

void MainWindow::OnCancel() {
  Exit();
}

void MainWindow::EndHoverOfAll() {
  for (const int id : hoverButtons_) {
    ports_.queue.Post({message::kHoverEnd, static_cast<std::uintptr_t>(kMainWindow), id, {}});
  }
}

void MainWindow::HandleHoverEnd(int buttonId, std::uintptr_t focusTarget) {
  if (FindButton(buttonId) == nullptr) return;
  SkinButton& skin = Button(buttonId);
  View& view = ports_.view;
  if (skin.hoverEnabled && !skin.latched) {
    highlightActive_ = false;
    view.SetButtonPushed(buttonId, false);
    if (skin.labels.hover != 0 && view.IsControlVisible(skin.labels.hover)) {
      view.ShowControl(skin.labels.hover, false);
      for (const int label : {skin.labels.second, skin.labels.disabled, skin.labels.normal}) {
        if (label != 0 && view.IsControlVisible(label)) {
          view.RedrawControl(label);
          break;
        }
      }
    }
  }
  if (skin.clicked && view.IsControlEnabled(buttonId)) {
    skin.clicked = false;
    view.SetFocus(static_cast<int>(focusTarget));
  }
}

void MainWindow::HandleTray(std::intptr_t mouseMessage) {
  if (mouseMessage == message::kMouseLeftDown) {
    // While the network is being configured the window must stay out of the way.
    if (ports_.busyNote.IsVisible()) return;
    ports_.view.ShowWindowNormal();
  } else if (mouseMessage == message::kMouseRightDown) {
    ports_.view.BringToFront();
    if (ports_.tray.ShowMenu()) {
      ports_.queue.Post({message::kTrayMenuDone, 0, 0, {}});
    }
  }
}

void MainWindow::SelectPictureMode(bool high) {
  View& view = ports_.view;
  const int chosen = high ? kHOption : kLOption;
  const int other = high ? kLOption : kHOption;
  view.SetButtonPushed(chosen, true);
  Button(chosen).latched = true;
  view.SetButtonPushed(other, false);
  Button(other).latched = false;
  options_.settings.highSpeed = high ? 1 : 0;
  EndHoverOfAll();
}

void MainWindow::ToggleHighSpeedMode() {
  View& view = ports_.view;
  if (xpWepActive_) {
    view.ShowMessage(kXpWepRefusal, "Caution", MessageIcon::kInformation);
    return;
  }
  if (highSpeedMode_ == 1 && !lowSpeedRefusal_.empty()) {
    view.ShowMessage(lowSpeedRefusal_, "Caution", MessageIcon::kInformation);
    return;
  }
  highSpeedMode_ = highSpeedMode_ == 1 ? 0 : 1;
  view.SetButtonPictures(kUseAdHoc, OnlyNormal(highSpeedMode_ == 1 ? "USEADHOCD" : "USEADHOCU"));
  view.RedrawControl(kUseAdHoc);
}

void MainWindow::BlinkLamps() {
  View& view = ports_.view;
  const auto blink = [&view](bool on, int lit, int dim) {
    if (!on) {
      view.ShowControl(lit, false);
      view.ShowControl(dim, false);
    } else {
      const bool litNow = view.IsControlVisible(lit);
      view.ShowControl(lit, !litNow);
      view.ShowControl(dim, litNow);
    }
    view.RedrawControl(lit);
    view.RedrawControl(dim);
  };
  blink(notReadyLampOn_, kNotReadyLampLit, kNotReadyLampDim);
  blink(readyLampOn_, kReadyLampLit, kReadyLampDim);
}

void MainWindow::Exit() {
  if (ended_) return;
  ended_ = true;
  ports_.tray.Remove(trayId_);
  trayId_ = kTrayIconId;
  trayShown_ = false;
  if (flows_.releaseHooks) flows_.releaseHooks();
  ports_.timers.Stop(kBlinkTimer);
  if (flows_.stopPresenting) flows_.stopPresenting();
  if (flows_.leave) flows_.leave();
  ports_.view.HideWindow();
  ports_.busyNote.Post(message::kBusyNoteClose, 0);
  ports_.view.EndRun();
}

}  // namespace showcast::app
