/* The screen-capture library the sender loads at run time.
 *
 * The screen comes from the backend SHOWCAST_SCREEN names when Initialize runs (or the name
 * InitializeScreen is given):
 *   x11                          the X server in DISPLAY (the default when DISPLAY is set);
 *                                SHOWCAST_X11_NO_SHM=1 skips MIT-SHM and grabs with GetImage
 *   virtual:SCENE[@WxH][,frames=N][,live=MS]
 *                                a synthetic screen (SCENE: demo, static, typing, moving, video;
 *                                1024x768 unless WxH is given) showing its next frame on every
 *                                capture; with frames=N the screen ends after N captures.
 *                                With live=MS (1..60000) it paints a frame every MS milliseconds
 *                                on a thread of its own instead, captures take the newest whole
 *                                frame, and with frames=N it stays on its Nth frame without
 *                                ending (captures by band would otherwise miss the rows the last
 *                                frames changed). Each frame's changed rows go to libHooks'
 *                                PostVirtualFrameChange when the process has it loaded globally
 *                                (linked, or dlopen RTLD_GLOBAL) at Initialize; it posts them as
 *                                drawing notices while a hook is set for the virtual screen.
 *   slides:DIR[@WxH]             the PNG files of DIR in name order, fitted to a 1024x768 (or WxH)
 *                                screen, each shown for 20 captures
 * The chosen backend is logged once to stderr. Calls are serialised internally. */
#ifndef SHOWCAST_OUTSIDE_PROJECTOR_PROJECTOR_API_H
#define SHOWCAST_OUTSIDE_PROJECTOR_PROJECTOR_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PROJECTOR_EXPORT __attribute__((visibility("default")))

/* Bytes the caller's output area always holds. */
#define PROJECTOR_OUTPUT_BYTES 2399980u

enum {
  PROJECTOR_OK = 0,
  PROJECTOR_FAILED = 1, /* the caller closes, initialises again and retries */
  PROJECTOR_STOP = 3    /* the screen is gone for good: stop capturing */
};

/* Opens the screen SHOWCAST_SCREEN names, closing any open one first; 0 when ready. */
PROJECTOR_EXPORT int Initialize(void);

/* Initialize for the screen screenName names (in the form SHOWCAST_SCREEN takes), for a program
 * whose user names the screen itself; the environment is not read. */
PROJECTOR_EXPORT int InitializeScreen(const char* screenName);

/* Captures left..right-1 x top..bottom-1 into out (PROJECTOR_OUTPUT_BYTES long), rows bottom
 * first. On entry *length is (resolutionCode << 8) + colourCode with colour code 4 (palette
 * indices, preceded by the 1078-byte bitmap block unless incremental), 8 (RGB565 little-endian)
 * or 16 (blue, green, red); on success it becomes the number of bytes written. fullHeight is the
 * caller's note that the rectangle spans the screen height, which only matters to strip-wise
 * capture and is not needed here. Returns PROJECTOR_OK, PROJECTOR_FAILED (bad argument, no open
 * screen or a failed grab; nothing useful in out) or PROJECTOR_STOP. */
PROJECTOR_EXPORT int GetScreenPixel(int fullHeight, int left, int top, int right, int bottom,
                                    uint32_t* length, uint8_t* out, int incremental);

/* Releases the screen, stopping a live screen's painting before it returns; harmless when none
 * is open. */
PROJECTOR_EXPORT void Close(void);

/* Present for binding compatibility only; always PROJECTOR_FAILED. */
PROJECTOR_EXPORT int GetScreenPixel_BmpRect(void);

#ifdef __cplusplus
}
#endif

#endif
