/*
 * Maps two settings to a backend; the display counts only when the screen setting is null or
 * empty.
 */
#include "outside/hooks/backend_choice.h"

#include <string_view>

namespace showcast::hooks {

HookBackend ChooseBackend(const char* screenSetting, const char* display) {
  const std::string_view screen = screenSetting == nullptr ? "" : screenSetting;
  if (screen == "x11") return HookBackend::kX11;
  if (screen.starts_with("virtual:") || screen.starts_with("slides:")) return HookBackend::kVirtual;
  // An unrecognised screen value ends here, even when a display is available.
  if (!screen.empty()) return HookBackend::kNone;
  const bool haveDisplay = display != nullptr && *display != '\0';
  return haveDisplay ? HookBackend::kX11 : HookBackend::kNone;
}

}  // namespace showcast::hooks
