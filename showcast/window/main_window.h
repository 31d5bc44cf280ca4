// The main window's controller: the state, screens and handlers of the one window of the program,
// dispatched by command and message numbers. It shows itself only through the View port and
// reaches the desktop only through the desktop ports, so it runs the same under Qt and in tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/message_queue.h"
#include "showcast/join/join_ports.h"
#include "showcast/window/controls.h"
#include "showcast/window/desktop_ports.h"
#include "showcast/window/options_dialog.h"
#include "showcast/window/skin_button.h"
#include "showcast/window/view.h"

namespace showcast::app {

// Message and command numbers of the main window; the session's messages to it are declared
// with the session (showcast/stream/streaming_state.h).
namespace message {
inline constexpr std::uint32_t kTrayNotification = 1124;
inline constexpr std::uint32_t kHoverEnd = 1149;  // lParam: the button it is for
inline constexpr std::uint32_t kTrayMenuDone = 2023;
inline constexpr std::uint32_t kBusyNoteClose = 4097;
inline constexpr std::uint32_t kBusyNoteShow = 4098;  // wParam 1 show, 0 hide
inline constexpr std::uint32_t kMouseLeftDown = 0x0201;
inline constexpr std::uint32_t kMouseRightDown = 0x0204;
// The program's own: a second start asks the running window to come back into view.
inline constexpr std::uint32_t kShowRunningWindow = 1310;
// Registered by name, then posted to the window's queue by the hooks library: drawing notices
// (the rows drawn in wParam and lParam) and the presenting hot key (its code in lParam).
inline constexpr const char* kDrawNoticeName = "Projector.Update.DrawRect";
inline constexpr const char* kHotKeyName = "Projector.Catch.Keyboard";
inline constexpr std::intptr_t kHotKeyCode = 0x58;
}  // namespace message

namespace command {
inline constexpr int kTrayExit = 32773;
inline constexpr std::uint32_t kAbout = 0x0010;  // system command; 16 to 31 all open the About box
}  // namespace command

inline constexpr int kTrayIconId = 128;
inline constexpr const char* kStartStatus = "Press Search to find KRV20 ...";
inline constexpr int kBlinkTimer = 4103;
inline constexpr int kBlinkPeriodMs = 800;

enum class Notification { kClicked, kSelectionChanged, kDropDown, kFocusReceived };

// Screens of the wizard; the number the program keeps is the WizardState of each.
enum class Screen {
  kWelcome,
  kNetworkInstructions,
  kGatewaySelection,
  kPresentationOptions,
  kGatewayNotFound
};
int WizardStateOf(Screen screen);

struct ShellPorts {
  View& view;
  TrayPort& tray;
  TimerPort& timers;
  BusyNoteLink& busyNote;
  platform::MessageQueue& queue;  // the window's own queue: 1149 and the workers' messages
};

// Actions whose full behaviour comes with the join, presentation and leaving flows; until those
// are connected they do nothing, and Exit still ends the run cleanly.
struct FlowHandlers {
  std::function<void()> next;           // "Next" and "Search"
  std::function<void()> refresh;        // "Refresh"
  std::function<void()> send;           // "Send"
  std::function<void()> stop;           // "Stop"
  std::function<void()> selectGateway;  // a gateway chosen in the list
  std::function<void()> leave;  // the network part of the exit sequence, before BusyNote closes
  std::function<void()> releaseHooks;  // hooks installed at start are released on exit
  // Lets time pass on the main thread while the window's queued input is thrown away.
  std::function<void(int waitMs)> waitPumping;
  // Messages and timers of presenting (the session's notices, the hot key, the capture timers);
  // each answers whether it was one of its own.
  std::function<bool(const platform::Message&)> presentingMessage;
  std::function<bool(int id)> presentingTimer;
  // Stops presenting as the exit sequence starts: pictures, exit message, session socket.
  std::function<void()> stopPresenting;
  // "HOption" (true) or "LOption" while presenting; false when not presenting, and the window
  // then only records the choice.
  std::function<bool(bool high)> pictureModeWhilePresenting;
};

class MainWindow final : public join::JoinWindow {
 public:
  MainWindow(ShellPorts ports, FlowHandlers flows, std::string applicationName);

  // Arms the window as a plain start does: ArmButtons, AddTrayIcon, the start status text and
  // StartBlinking. The program's own start runs these one by one among its other steps.
  void Start();
  // Gives the skinned buttons their pictures and puts the window into the Welcome state.
  void ArmButtons();
  // Adds the tray icon; false when the desktop has no tray.
  bool AddTrayIcon();
  // Starts the lamps' blink timer.
  void StartBlinking();
  // Writes the hidden status field.
  void SetStatus(const std::string& text) override;

  // Inputs, all on the GUI thread.
  void OnCommand(int id, Notification notification = Notification::kClicked);
  void OnMessage(const platform::Message& message);
  void OnTimer(int id);
  void OnSystemCommand(std::uint32_t command);
  void OnButtonMouseMove(int id);
  void OnButtonMouseDown(int id);
  void OnBackgroundMouseMove();  // the pointer over the window's background
  void OnConfirm();              // Enter: does nothing
  void OnCancel();               // Esc: the exit sequence

  // Screens, applied in full as the layout table gives them.
  void ShowScreen(Screen screen, bool passwordNeeded = false);
  Screen screen() const { return screen_; }
  // The WizardState: the screen's, unless a flow set another since.
  int wizardState() const { return wizardState_; }

  // Shows tray icon `iconNumber` with `tip` in place of the current one; its number becomes the
  // icon's identifier, which the exit removes.
  void SetTrayStatus(int iconNumber, const std::string& tip);

  // Draws the picture-mode pair with `high` chosen, records it in the settings and ends every
  // button's hover.
  void SelectPictureMode(bool high);

  // Locks High-Speed Mode on, as start-up does when the current network cannot be used.
  void ForceHighSpeedMode();
  // Tells the user the gateway refused the password and brings the window back; a refusal the
  // session reports also draws the field's text red from then on.
  void RefusePassword(bool refusedBySession);

  int highSpeedMode() const { return highSpeedMode_; }
  bool xpWepActive() const { return xpWepActive_; }
  void setXpWepActive(bool active) { xpWepActive_ = active; }
  // The message that keeps High-Speed Mode on when the user switches it off, because the PC's own
  // network cannot be handed to a gateway; "" lets the switch go.
  void setLowSpeedRefusal(std::string text) { lowSpeedRefusal_ = std::move(text); }
  // What the join flow asks of the window.
  void BusyStart() override;
  void BusyEnd() override;
  void WaitPumping(int waitMs) override;
  int WizardState() const override { return wizardState_; }
  void SetWizardState(int state) override { wizardState_ = state; }
  void ShowGatewaySelection(bool passwordNeeded) override;
  void ShowPresentationOptions() override { ShowScreen(Screen::kPresentationOptions); }
  void ShowGatewayNotFound() override { ShowScreen(Screen::kGatewayNotFound); }
  bool RefreshVisible() const override;
  void SuspendPresenting() override;
  void ResumePresenting() override;
  void EndRefreshHover() override;
  void HideLamps() override;
  void LockHighSpeedChoice() override;
  int HighSpeedMode() const override { return highSpeedMode_; }
  void SetHighSpeedModeOn() override { highSpeedMode_ = 1; }
  void ClearGatewayList() override;
  void AddGatewayListRow(const std::string& text) override;
  void SelectGatewayListRow(std::size_t row) override;
  std::size_t SelectedGatewayListRow() const override;
  void ShowPasswordField(bool visible) override;
  void FocusPasswordField() override;
  void FocusWindow() override;
  std::string PasswordText() const override;
  void RedrawWindow() override;
  void RefuseJoinPassword() override;
  void RefuseChange(const std::string& text) override;
  void FailAndExit(const std::string& text) override;

  // Presenting's side of the window: Send and Stop's layouts, the window's timers, and its
  // stepping aside for the presentation and coming back.
  bool SendEnabled() const;
  // Send pushed and disabled, Stop shown but not yet enabled, the search and the list disabled.
  void ShowSendingLayout();
  // The gateway accepted: Stop enabled.
  void ShowAcceptedLayout();
  // Send as before it was pressed, after a connect that failed.
  void ShowSendAgainLayout();
  // After Stop or the session's end: Send enabled and every other button back.
  void ShowPresentationEndedLayout();
  // The not-found screen with Send, Stop and the buttons around them hidden.
  void ShowGatewayNotFoundLayout();
  // The gateways Send found, in place of the list's rows, with `selected` chosen; the list stays
  // as it is shown.
  void ListGatewaysFound(const std::vector<std::string>& rows, std::size_t selected);
  // While the gateway answers a picture-mode change, neither another change nor the end can be
  // asked for; Stop comes back only while presenting.
  void EnableWhileModeChanges(bool enable, bool presenting);
  void RedrawPictureModePair();
  // Goes to the tray while presenting, or to the task bar when there is no tray icon to come
  // back by.
  void StepAsideForPresenting();
  // Back in view with the focus, Stop's hover ended.
  void ComeBackFromPresenting();
  void BringToFront();
  void ShowError(const std::string& text);
  void StartTimer(int id, int periodMs);
  void StopTimer(int id);

  bool readyLampOn() const { return readyLampOn_; }
  bool notReadyLampOn() const { return notReadyLampOn_; }
  void SetLamps(bool ready, bool notReady);
  bool passwordAccepted() const { return passwordAccepted_; }
  bool trayIconShown() const { return trayShown_; }
  bool ended() const { return ended_; }
  OptionsDialog& options() { return options_; }
  const SkinButton& button(int id) const;
  const ShellPorts& shell() const { return ports_; }

 private:
  SkinButton& Button(int id);
  void ApplyShown(std::initializer_list<int> ids, bool visible);
  void ApplyEnabled(std::initializer_list<int> ids, bool enabled);
  void HidePresentationControls();
  // Shows one label picture of Send and one of Stop, hiding the others.
  void ShowSendStopLabels(int sendLabel, int stopLabel);
  void EndHoverOfAll();
  void HandleHoverEnd(int buttonId, std::uintptr_t focusTarget);
  void HandleTray(std::intptr_t mouseMessage);
  void ToggleHighSpeedMode();
  void BlinkLamps();
  void Exit();

  ShellPorts ports_;
  FlowHandlers flows_;
  std::string applicationName_;
  std::vector<SkinButton> buttons_;
  std::vector<int> hoverButtons_;
  bool highlightActive_ = false;
  OptionsDialog options_;
  Screen screen_ = Screen::kWelcome;
  int wizardState_ = 0;
  int highSpeedMode_ = 1;
  bool xpWepActive_ = false;
  std::string lowSpeedRefusal_;
  bool passwordAccepted_ = true;
  bool readyLampOn_ = false;
  bool notReadyLampOn_ = false;
  bool trayShown_ = false;
  int trayId_ = kTrayIconId;
  bool ended_ = false;
};

}  // namespace showcast::app
