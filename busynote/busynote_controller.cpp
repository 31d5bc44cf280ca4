/*
 * Shows the next picture on each tick and turns posted messages into view calls, until a close
 * makes both do nothing.
 */
#include "busynote/busynote_controller.h"

namespace showcast::busynote {

void BusyNoteController::Tick(bool mainProgramRunning) {
  if (closed_) return;
  if (!mainProgramRunning) {
    Close();
    return;
  }
  view_.ShowOnlyPicture(kPictures[phase_].controlId);
  phase_ = (phase_ + 1) % kPictures.size();
}

void BusyNoteController::Handle(std::uint32_t number, std::uint64_t wParam) {
  if (closed_) return;
  if (number == kCloseMessage) {
    Close();
  } else if (number == kShowMessage) {
    if (wParam != 0) {
      view_.ShowWindow();
    } else {
      view_.HideWindow();
    }
  }
}

void BusyNoteController::Close() {
  // Set first, so a call arriving during CloseWindow already finds the note closed.
  closed_ = true;
  view_.CloseWindow();
}

}  // namespace showcast::busynote
