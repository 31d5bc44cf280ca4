#include "showcast/app/text_shell.h"

#include "showcast/app/main_window.h"

namespace showcast::app {

void TextBusyNote::Start() {
  if (running_) return;
  running_ = true;
  visible_ = true;
  view_.Event("busynote: started");
}

bool TextBusyNote::Post(std::uint32_t message, std::uintptr_t wParam) {
  if (!running_) return false;
  if (message == message::kBusyNoteClose) {
    running_ = false;
    visible_ = false;
    view_.Event("busynote: closed");
  } else if (message == message::kBusyNoteShow) {
    const bool show = wParam != 0;
    if (show != visible_) view_.Event(show ? "busynote: shown" : "busynote: hidden");
    visible_ = show;
  }
  return true;
}

}  // namespace showcast::app
