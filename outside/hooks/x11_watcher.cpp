/*
 * Turns drawing and key events from an X server into notices on a HookTarget. Start connects,
 * looks up the root window and the F12 keycode, creates the wake-up descriptor and the damage
 * watch, and starts the thread last, when all it reads is in place. The thread loops in Run and
 * hands each event to Handle. GrabHotKey and Stop act from outside the thread and write to wakeFd_
 * to end its wait. The destructor joins the thread before closing the descriptor and the
 * connection it uses.
 */
#include "outside/hooks/x11_watcher.h"

#include <X11/keysym.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/damage.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>

namespace showcast::hooks {
namespace {

// Bounds how long the thread can miss a stop request if the wake-up write were ever lost.
constexpr int kPollTimeoutMs = 200;

constexpr std::uint16_t kHotKeyModifiers = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;
// Caps Lock and Num Lock (Mod2 in the usual keymaps) must not switch the hot key off.
constexpr std::uint16_t kLockVariants[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                           XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
// Lock and Mod2 are left out so that their state is ignored; Mod1 or Mod4 held as well makes the
// press differ from kHotKeyModifiers.
constexpr std::uint16_t kSignificantModifiers =
    XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

// Waits for the server's answer: xcb_request_check gives null on success, and otherwise an error
// the caller has to free.
bool Succeeded(xcb_connection_t* connection, xcb_void_cookie_t cookie) {
  xcb_generic_error_t* error = xcb_request_check(connection, cookie);
  std::free(error);
  return error == nullptr;
}

// Counts number down while stepping through the screens; null when the display has no screen of
// that number.
xcb_screen_t* ScreenNumber(xcb_connection_t* connection, int number) {
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (; it.rem > 0; xcb_screen_next(&it), --number) {
    if (number == 0) return it.data;
  }
  return nullptr;
}

// Returns the first keycode that produces keysym, or 0 when there is none; 0 can mark that because
// X keycodes start at 8.
xcb_keycode_t KeycodeFor(xcb_connection_t* connection, xcb_keysym_t keysym) {
  xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection);
  if (symbols == nullptr) return 0;
  xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
  const xcb_keycode_t code = codes == nullptr ? 0 : codes[0];
  std::free(codes);
  xcb_key_symbols_free(symbols);
  return code == XCB_NO_SYMBOL ? 0 : code;
}

}  // namespace

std::unique_ptr<X11Watcher> X11Watcher::Start(const std::string& displayName, HookTarget& target) {
  int screenNumber = 0;
  xcb_connection_t* connection =
      xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), &screenNumber);
  // xcb_connect returns an object even when it fails, and that object still has to be
  // disconnected.
  if (xcb_connection_has_error(connection) != 0) {
    xcb_disconnect(connection);
    return nullptr;
  }
  // The watcher owns the connection from here on, so the early returns below release it through
  // the destructor.
  std::unique_ptr<X11Watcher> watcher(new X11Watcher(connection, target));
  const xcb_screen_t* screen = ScreenNumber(connection, screenNumber);
  if (screen == nullptr) return nullptr;
  watcher->root_ = screen->root;
  watcher->hotKeyCode_ = KeycodeFor(connection, XK_F12);
  watcher->wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (watcher->wakeFd_ < 0 || !watcher->WatchDamage()) return nullptr;
  watcher->thread_ = std::thread(&X11Watcher::Run, watcher.get());
  return watcher;
}

X11Watcher::X11Watcher(xcb_connection_t* connection, HookTarget& target)
    : connection_(connection), target_(target) {}

X11Watcher::~X11Watcher() {
  Stop();
  if (wakeFd_ >= 0) close(wakeFd_);
  xcb_disconnect(connection_);
}

// Raw rectangles give every drawn area as it happens, with nothing to subtract afterwards.
bool X11Watcher::WatchDamage() {
  // This reply belongs to the connection's cache and must not be freed, unlike the version reply
  // below.
  const xcb_query_extension_reply_t* extension =
      xcb_get_extension_data(connection_, &xcb_damage_id);
  if (extension == nullptr || extension->present == 0) return false;
  // The DAMAGE extension expects the version to be negotiated before its other requests.
  xcb_damage_query_version_reply_t* version = xcb_damage_query_version_reply(
      connection_,
      xcb_damage_query_version(connection_, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION),
      nullptr);
  if (version == nullptr) return false;
  std::free(version);
  damageEventBase_ = extension->first_event;
  const xcb_damage_damage_t damage = xcb_generate_id(connection_);
  return Succeeded(connection_, xcb_damage_create_checked(connection_, damage, root_,
                                                          XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES));
}

bool X11Watcher::GrabHotKey(bool on) {
  // Without a keycode for F12 nothing can be grabbed, so turning on fails and turning off has
  // nothing to do.
  if (hotKeyCode_ == 0) return !on;
  bool allDone = true;
  for (const std::uint16_t variant : kLockVariants) {
    const std::uint16_t modifiers = kHotKeyModifiers | variant;
    const xcb_void_cookie_t cookie =
        on ? xcb_grab_key_checked(connection_, 0, root_, modifiers, hotKeyCode_,
                                  XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)
           : xcb_ungrab_key_checked(connection_, hotKeyCode_, root_, modifiers);
    // Succeeded stands first so that every request is checked even after one has failed.
    allDone = Succeeded(connection_, cookie) && allDone;
  }
  // A partial grab would leave the hot key working only in some lock states, so all variants are
  // released again; the nested call passes false and goes no deeper.
  if (on && !allDone) GrabHotKey(false);
  // The replies above may have pulled events into the connection's queue behind the thread's
  // back; waking it gets them handled now rather than after the next poll timeout.
  const std::uint64_t one = 1;
  (void)!write(wakeFd_, &one, sizeof one);
  return allDone;
}

void X11Watcher::Stop() {
  // Not joinable before Start launches the thread or after an earlier Stop, so the destructor can
  // always call this.
  if (!thread_.joinable()) return;
  // Set before the wake-up write, so that the woken thread finds it when it tests its loop
  // condition.
  stopping_ = true;
  const std::uint64_t one = 1;
  (void)!write(wakeFd_, &one, sizeof one);
  thread_.join();
}

void X11Watcher::Run() {
  pollfd fds[2] = {{xcb_get_file_descriptor(connection_), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
  while (!stopping_) {
    // The queue is emptied before poll, because events xcb has already read into memory no longer
    // make the descriptor readable.
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
      Handle(*event);
      std::free(event);
    }
    if (xcb_connection_has_error(connection_) != 0) return;
    if (poll(fds, 2, kPollTimeoutMs) > 0 && (fds[1].revents & POLLIN) != 0) {
      // Reading resets the eventfd counter to 0; otherwise poll would return at once on every
      // pass.
      std::uint64_t count = 0;
      (void)!read(wakeFd_, &count, sizeof count);
    }
  }
}

void X11Watcher::Handle(const xcb_generic_event_t& event) {
  // The top bit only marks events sent by another client, so it is masked off the type.
  const int type = event.response_type & 0x7F;
  if (type == damageEventBase_ + XCB_DAMAGE_NOTIFY) {
    const auto& notify = reinterpret_cast<const xcb_damage_notify_event_t&>(event);
    const std::int64_t topRow = notify.area.y;
    // An area at y = -10 with height 30 becomes rows 0 to 20.
    target_.PostRows(ClampedBand(topRow, topRow + notify.area.height, notify.geometry.height));
  } else if (type == XCB_KEY_PRESS) {
    const auto& press = reinterpret_cast<const xcb_key_press_event_t&>(event);
    if (press.detail == hotKeyCode_ && (press.state & kSignificantModifiers) == kHotKeyModifiers) {
      target_.PostHotKey();
    }
  }
}

}  // namespace showcast::hooks
