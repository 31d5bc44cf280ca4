// What the main window controller asks of whatever shows the window: controls shown, enabled,
// pictured and pushed by their identifiers, the background, message boxes and the window itself.
// The Qt view implements it for the desktop; tests implement it in memory.
#pragma once

#include <cstddef>
#include <string>

namespace showcast::app {

enum class MessageIcon { kNone, kInformation, kStop };

// The four pictures of a skinned button by name ("SENDU", ...); an empty name is no picture.
struct ButtonPictures {
  std::string normal;
  std::string pushed;
  std::string focused;
  std::string disabled;
};

class View {
 public:
  virtual ~View() = default;

  // Shows or hides a control of the window.
  virtual void ShowControl(int id, bool visible) = 0;
  // Enables or disables a control; a disabled control takes no clicks.
  virtual void EnableControl(int id, bool enabled) = 0;
  // Whether a control is visible now.
  virtual bool IsControlVisible(int id) const = 0;
  // Whether a control is enabled now.
  virtual bool IsControlEnabled(int id) const = 0;
  // Draws the control again at once.
  virtual void RedrawControl(int id) = 0;
  // Draws the whole window again at once, background and every control.
  virtual void RedrawWindow() = 0;

  // Replaces a skinned button's four pictures.
  virtual void SetButtonPictures(int id, const ButtonPictures& pictures) = 0;
  // Puts a skinned button into the pushed or the normal state; it draws by its drawing rule.
  virtual void SetButtonPushed(int id, bool pushed) = 0;
  // Whether a skinned button is in the pushed state.
  virtual bool IsButtonPushed(int id) const = 0;
  // Makes the hand the pointer of every skinned button, for the rest of the run.
  virtual void UseHandCursorOnButtons() = 0;

  // Draws the numbered background picture over the whole window, yellow left transparent.
  virtual void SetBackground(int pictureNumber) = 0;
  // Gives the keyboard focus to a control, or to the window itself (control::kMainWindow).
  virtual void SetFocus(int id) = 0;

  // Empties the gateway list.
  virtual void ClearGatewayList() = 0;
  // Adds a row with this text at the end of the gateway list.
  virtual void AddGatewayListRow(const std::string& text) = 0;
  // Shows row `row` of the gateway list as selected, without reporting a selection change.
  virtual void SelectGatewayListRow(std::size_t row) = 0;
  // The row of the gateway list shown as selected; 0 when the list is empty.
  virtual std::size_t SelectedGatewayListRow() const = 0;

  // Masks the password field with '*' again and empties it.
  virtual void ClearPasswordField() = 0;
  // What the password field holds.
  virtual std::string PasswordText() const = 0;
  // Draws the password field's text red (after a refused password) or black.
  virtual void SetPasswordTextRed(bool red) = 0;
  // Writes the hidden status field.
  virtual void SetStatusText(const std::string& text) = 0;

  // Shows a message box with an OK button and waits until it is closed.
  virtual void ShowMessage(const std::string& text, const std::string& caption,
                           MessageIcon icon) = 0;
  // Asks `text` in a box captioned `caption` with the warning icon and the buttons Yes and No,
  // and waits for the answer; true for Yes.
  virtual bool AskYesNo(const std::string& text, const std::string& caption) = 0;
  // Opens the About box and waits until it is closed.
  virtual void ShowAbout() = 0;

  // Shows the window in its normal state, in front, with the keyboard focus.
  virtual void ShowWindowNormal() = 0;
  // Brings the window to the front without changing its state.
  virtual void BringToFront() = 0;
  // Hides the window; the program goes on.
  virtual void HideWindow() = 0;
  // Minimises the window to the desktop's task bar; the program goes on.
  virtual void MinimizeWindow() = 0;
  // Enables or disables the whole window, as while the network is being configured.
  virtual void EnableWindow(bool enabled) = 0;
  // Ends the window's run; the program then ends.
  virtual void EndRun() = 0;
};

}  // namespace showcast::app
