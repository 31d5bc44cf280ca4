#include "showcast/wizard/text_shell.h"

#include <string>

#include "showcast/window/main_window.h"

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

bool TextTray::Add(int id, int iconNumber, const std::string& tip) {
  icons_.insert(id);
  view_.Event("tray: " + std::to_string(iconNumber) + " " + tip);
  return true;
}

void TextTray::Remove(int id) {
  if (icons_.erase(id) != 0) view_.Event("tray: removed");
}

bool TextTray::ShowMenu() {
  view_.Event("tray: menu");
  return true;
}

}  // namespace showcast::app
