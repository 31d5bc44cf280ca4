#include "outside/hooks/hooks_api.h"

#include <cstddef>
#include <cstdlib>
#include <span>

#include "outside/hooks/hook_session.h"
#include "outside/hooks/virtual_notices.h"

using showcast::hooks::ChooseBackend;
using showcast::hooks::TheHookSession;
using showcast::platform::MessageQueue;

extern "C" {

int SetHook(void* mainWindow, uint32_t drawMessage, uintptr_t, intptr_t) {
  return SetScreenHook(mainWindow, drawMessage, std::getenv("SHOWCAST_SCREEN"));
}

int SetScreenHook(void* mainWindow, uint32_t drawMessage, const char* screenName) {
  const char* display = std::getenv("DISPLAY");
  return TheHookSession().Set(static_cast<MessageQueue*>(mainWindow), drawMessage,
                              ChooseBackend(screenName, display),
                              display == nullptr ? "" : display);
}

int UnSetHook(void* mainWindow) {
  return TheHookSession().UnSet(static_cast<MessageQueue*>(mainWindow));
}

int SetKeyboardFilterHook(int on, uint32_t keyMessage) {
  return TheHookSession().SetHotKey(on != 0, keyMessage);
}

uint32_t PostVirtualFrameChange(const uint32_t* previousPixels, const uint32_t* currentPixels,
                                uint32_t widthPx, uint32_t heightPx) {
  if (previousPixels == nullptr || currentPixels == nullptr) return 0;
  try {
    const std::size_t count = std::size_t{widthPx} * heightPx;
    return static_cast<uint32_t>(
        showcast::hooks::PostChangedRows({std::span(previousPixels, count), widthPx, heightPx},
                                         {std::span(currentPixels, count), widthPx, heightPx}));
  } catch (...) {
    return 0;
  }
}

}  // extern "C"
