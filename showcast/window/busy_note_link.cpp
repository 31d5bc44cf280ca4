#include "showcast/window/busy_note_link.h"

#include "platform/named_objects.h"

namespace showcast::app {

bool NamedBusyNoteLink::IsVisible() {
  return platform::named_window::QueryVisible(title_).value_or(false);
}

bool NamedBusyNoteLink::Post(std::uint32_t message, std::uintptr_t wParam) {
  return platform::named_window::Post(title_, {message, wParam, 0});
}

}  // namespace showcast::app
