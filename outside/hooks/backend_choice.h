// Which drawing source the hooks watch, read from the same settings the screen capture uses.
#pragma once

namespace showcast::hooks {

// kVirtual covers every screen drawn inside this process (virtual: and slides:), which reports
// its own changes.
enum class HookBackend { kNone, kX11, kVirtual };

// The backend that SHOWCAST_SCREEN and DISPLAY ask for; either may be null when unset. kNone
// means the settings name no usable backend.
HookBackend ChooseBackend(const char* screenSetting, const char* display);

}  // namespace showcast::hooks
