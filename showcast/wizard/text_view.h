// The main window as lines of text, for the headless wizard: the screen by name, the controls a
// user could click, the gateway list, the password field, the lamps, status texts and message
// boxes. Events print at once; state prints when it changed, at the next event or report.
#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "showcast/window/view.h"

namespace showcast::app {

// The stable names of the screens, as `expect` takes them and "screen:" lines print them.
inline constexpr std::string_view kWelcomeName = "Welcome";
inline constexpr std::string_view kNetworkInstructionsName = "NetworkInstructions";
inline constexpr std::string_view kGatewaySelectionName = "GatewaySelection";
inline constexpr std::string_view kPresentationOptionsName = "PresentationOptions";
inline constexpr std::string_view kGatewayNotFoundName = "GatewayNotFound";

// The name of the screen a background picture belongs to; empty for any other picture.
std::string_view ScreenNameOfBackground(int pictureNumber);
// Whether `name` is one of the screen names above.
bool IsScreenName(std::string_view name);
// The name a control is printed and clicked by: a button's caption, "GatewayList", "Password";
// empty for controls that have none.
std::string_view ControlName(int id);

// Which lamps the window has switched on; the view itself only sees their pictures blink.
struct LampFlags {
  bool ready = false;
  bool notReady = false;
  bool operator==(const LampFlags&) const = default;
};

class TextView final : public View {
 public:
  explicit TextView(std::FILE* out);

  // Where the lamps' flags are read from at each report.
  void SetLampSource(std::function<LampFlags()> source) { lampSource_ = std::move(source); }
  // Told which control gets the focus back when a message box closes, as a desktop gives it back
  // to the control that had it before the box.
  void SetFocusReturnHandler(std::function<void(int id)> handler) {
    focusReturned_ = std::move(handler);
  }
  // Prints the state that changed since the last report.
  void Report();
  // Prints one event line, after the state that changed before it.
  void Event(const std::string& line);

  // The screen shown now, by name; empty before the first.
  std::string_view ScreenName() const { return ScreenNameOfBackground(background_); }
  bool WindowEnabled() const { return windowEnabled_; }
  bool WindowShown() const { return windowShown_ == "shown"; }
  bool RunEnded() const { return ended_; }
  std::size_t GatewayListRowCount() const { return rows_.size(); }
  bool HasFocus(int id) const { return focus_ == id; }
  // Types at the end of the password field, as far as its limit allows; the characters that fit.
  std::size_t TypePassword(std::string_view text);

  void ShowControl(int id, bool visible) override;
  void EnableControl(int id, bool enabled) override;
  bool IsControlVisible(int id) const override;
  bool IsControlEnabled(int id) const override;
  void RedrawControl(int) override {}
  void RedrawWindow() override {}
  void SetButtonPictures(int id, const ButtonPictures& pictures) override;
  void SetButtonPushed(int id, bool pushed) override;
  bool IsButtonPushed(int id) const override;
  void UseHandCursorOnButtons() override {}
  void SetBackground(int pictureNumber) override { background_ = pictureNumber; }
  void SetFocus(int id) override { focus_ = id; }
  void ClearGatewayList() override;
  void AddGatewayListRow(const std::string& text) override;
  void SelectGatewayListRow(std::size_t row) override;
  std::size_t SelectedGatewayListRow() const override;
  void ClearPasswordField() override { password_.clear(); }
  std::string PasswordText() const override { return password_; }
  void SetPasswordTextRed(bool) override {}
  void SetStatusText(const std::string& text) override;
  void ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon) override;
  bool AskYesNo(const std::string& text, const std::string& caption) override;
  // The answer every Yes/No question gets; nobody at a terminal-less run can give another.
  void SetQuestionAnswer(bool yes) { answerYes_ = yes; }
  void ShowAbout() override;
  void ShowWindowNormal() override { windowShown_ = "shown"; }
  void BringToFront() override {}
  void HideWindow() override { windowShown_ = "hidden"; }
  void MinimizeWindow() override { windowShown_ = "minimized"; }
  void EnableWindow(bool enabled) override { windowEnabled_ = enabled; }
  void EndRun() override;

 private:
  struct ControlState {
    bool visible = false;
    bool enabled = true;
    bool pushed = false;
  };
  // One part of the state by its name, with the lines that print it.
  struct StatePart {
    std::string name;
    std::vector<std::string> lines;
  };
  std::vector<StatePart> State() const;
  void Print(const std::string& line);

  std::FILE* out_;
  std::function<LampFlags()> lampSource_;
  std::function<void(int id)> focusReturned_;
  std::map<int, ControlState> controls_;
  int background_ = 0;
  int focus_ = 0;
  bool answerYes_ = false;
  bool highSpeedPicture_ = true;
  std::vector<std::string> rows_;
  std::optional<std::size_t> selectedRow_;
  std::string password_;
  std::string windowShown_ = "shown";
  bool windowEnabled_ = true;
  bool ended_ = false;
  // The lines of each part as last printed, so that only changes print.
  std::map<std::string, std::vector<std::string>> reported_;
};

}  // namespace showcast::app
