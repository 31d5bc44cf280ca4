/* Drawing and hot-key notices for the main window, loaded as libHooks.so.
 *
 * SetHook, UnSetHook and SetKeyboardFilterHook return 0 on success and a nonzero value on
 * failure.
 *
 * Drawing notice: drawMessage with wParam = top row << 16 and lParam = bottom row (exclusive)
 * << 16, in screen pixels; the low 16 bits are 0 and rows never exceed 0x7FFF, so reading
 * either high word as a signed 16-bit value gives the row. With the X backend the first notice
 * after SetHook covers the whole screen.
 *
 * Hot key: Ctrl+Shift+F12, whatever the state of Caps Lock and Num Lock. It posts keyMessage
 * with wParam 0 and lParam 0x58.
 *
 * The backend follows SHOWCAST_SCREEN (or the name SetScreenHook is given): "x11" (the default
 * while DISPLAY is set) watches the X display named by DISPLAY; "virtual:..." and "slides:...",
 * screens drawn inside this process, take their notices from that drawing: the screen-capture
 * library reports each frame a live virtual screen paints through PostVirtualFrameChange. Any other
 * value, or neither variable set, makes SetHook fail.
 */
#ifndef SHOWCAST_OUTSIDE_HOOKS_HOOKS_API_H
#define SHOWCAST_OUTSIDE_HOOKS_HOOKS_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The lParam every hot-key notice carries. */
#define SHOWCAST_HOTKEY_LPARAM 0x58

/* Starts posting drawMessage for every area drawn on the screen to mainWindow, a
 * showcast::platform::MessageQueue*. Fails for a null window, while a hook is already set, or
 * when the backend cannot start. The last two parameters are unused. */
int SetHook(void* mainWindow, uint32_t drawMessage, uintptr_t, intptr_t);

/* SetHook for the screen screenName names (in the form SHOWCAST_SCREEN takes), for a program
 * whose user names the screen itself; SHOWCAST_SCREEN is not read. */
int SetScreenHook(void* mainWindow, uint32_t drawMessage, const char* screenName);

/* Stops the notices SetHook started and turns the hot key off; no notice is posted once it
 * returns. Fails unless mainWindow is the window the hook was set for. */
int UnSetHook(void* mainWindow);

/* Turns the hot key on (on != 0) or off. Turning it on needs a hook set by SetHook and fails if
 * another client already holds the key combination. Turning it off always succeeds. */
int SetKeyboardFilterHook(int on, uint32_t keyMessage);

/* For screens drawn inside this process: posts one drawing notice per run of rows that differ
 * between two frames of widthPx x heightPx pixels (32 bits each, top row first, rows without
 * padding). Returns how many notices were posted: 0 when no rows differ, a pointer is null or no
 * hook is set for such a screen. Safe from any thread. The screen-capture library looks this up
 * by name at run time, so neither library needs the other to load. */
uint32_t PostVirtualFrameChange(const uint32_t* previousPixels, const uint32_t* currentPixels,
                                uint32_t widthPx, uint32_t heightPx);

#ifdef __cplusplus
}
#endif

#endif
