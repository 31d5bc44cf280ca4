// The "Configuring ..." note shown while the main program sets the PC up: four pictures in turn,
// driven by a half-second tick, and shown, hidden or closed by messages from the main program.
// It ends by itself when the main program is gone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace showcast::busynote {

inline constexpr std::string_view kWindowTitle = "Configuring ...";
// Held by the main program for as long as it runs.
inline constexpr std::string_view kMainProgramMutex = "KRV20MUTEX";

inline constexpr std::uint32_t kCloseMessage = 4097;
// wParam nonzero shows the window, zero hides it.
inline constexpr std::uint32_t kShowMessage = 4098;

inline constexpr int kTickIntervalMs = 500;
inline constexpr int kWindowWidthPx = 279;
inline constexpr int kWindowHeightPx = 79;

struct PictureSlot {
  int controlId;
  int pictureNumber;
};
// In phase order: phase n shows kPictures[n].
inline constexpr std::array<PictureSlot, 4> kPictures = {
    {{1000, 129}, {1001, 130}, {1002, 131}, {1003, 132}}};

// What the note's window does for the controller.
class BusyNoteView {
 public:
  virtual ~BusyNoteView() = default;
  // Shows picture control `controlId` and hides the other three.
  virtual void ShowOnlyPicture(int controlId) = 0;
  // Shows the window in its normal state, topmost, at its fixed size and current position.
  virtual void ShowWindow() = 0;
  // Hides the window.
  virtual void HideWindow() = 0;
  // Closes the window, which ends the program.
  virtual void CloseWindow() = 0;
};

class BusyNoteController {
 public:
  explicit BusyNoteController(BusyNoteView& view) : view_(view) {}

  // One animation step; closes the window instead when the main program no longer runs.
  void Tick(bool mainProgramRunning);
  // Acts on a message posted to the window; other message numbers are ignored.
  void Handle(std::uint32_t number, std::uint64_t wParam);
  // Whether the window has been closed; nothing reaches the view after that.
  bool closed() const { return closed_; }

 private:
  void Close();

  BusyNoteView& view_;
  // The animation keeps going while the window is hidden, so a later show goes on from here.
  std::size_t phase_ = 1;
  bool closed_ = false;
};

}  // namespace showcast::busynote
