// BusyNote's window as the main window reaches it: found by its title "Configuring ..." through
// the platform's named windows.
#pragma once

#include <string>

#include "showcast/window/desktop_ports.h"

namespace showcast::app {

inline constexpr const char* kBusyNoteTitle = "Configuring ...";

class NamedBusyNoteLink final : public BusyNoteLink {
 public:
  explicit NamedBusyNoteLink(std::string title = kBusyNoteTitle) : title_(std::move(title)) {}
  bool IsVisible() override;
  bool Post(std::uint32_t message, std::uintptr_t wParam) override;

 private:
  std::string title_;
};

}  // namespace showcast::app
