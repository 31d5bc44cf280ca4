#include "outside/hooks/hooks_api.h"

#include <cstdlib>

#include "outside/hooks/hook_session.h"

using showcast::hooks::ChooseBackend;
using showcast::hooks::TheHookSession;
using showcast::platform::MessageQueue;

extern "C" {

int SetHook(void* mainWindow, uint32_t drawMessage, uintptr_t, intptr_t) {
  const char* display = std::getenv("DISPLAY");
  return TheHookSession().Set(static_cast<MessageQueue*>(mainWindow), drawMessage,
                              ChooseBackend(std::getenv("SHOWCAST_SCREEN"), display),
                              display == nullptr ? "" : display);
}

int UnSetHook(void* mainWindow) {
  return TheHookSession().UnSet(static_cast<MessageQueue*>(mainWindow));
}

int SetKeyboardFilterHook(int on, uint32_t keyMessage) {
  return TheHookSession().SetHotKey(on != 0, keyMessage);
}

}  // extern "C"
