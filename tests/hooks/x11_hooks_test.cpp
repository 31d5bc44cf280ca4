/*
 * Tests the hook entry points against a live X server: a second client draws and types, and the
 * hooks answer with messages in the fixture's queue. SetUp sets the drawing hook and takes its
 * first, full-screen notice, so a test body starts from a known point. To show that a key gave no
 * notice, the tests draw after typing and count what arrives before the drawing's notice, rather
 * than wait for silence. The X server is shared by the suite, while the queue and the client are
 * new for each test.
 */
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

#include "outside/hooks/hooks_api.h"
#include "outside/hooks/row_band.h"
#include "platform/message_queue.h"
#include "xvfb_display.h"

namespace showcast::hooks {
namespace {

using namespace std::chrono_literals;
using platform::Message;
using platform::MessageQueue;

// Both kinds of notice arrive in the same queue, so these two numbers must differ for WaitFor to
// tell them apart.
constexpr std::uint32_t kDrawMessage = 0xC201;
constexpr std::uint32_t kKeyMessage = 0xC202;
// Bounds a whole WaitFor call, not the wait for each message.
constexpr auto kNoticeTimeout = 5s;

std::size_t ThreadCount() {
  std::size_t count = 0;
  // Linux keeps one entry here for each live thread of the process, and the iterator leaves out
  // "." and "..", so the entries equal the threads.
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/self/task")) {
    ++count;
  }
  return count;
}

// The test's own client of the display: draws on the root window and types through XTEST.
class Client {
 public:
  // xcb_connect returns an object even when it fails, so the error state must be asked for. On
  // failure screen_ and symbols_ stay null and Ok() is false, but the connection still has to be
  // released by the destructor.
  explicit Client(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr)) {
    if (xcb_connection_has_error(connection_) != 0) return;
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    symbols_ = xcb_key_symbols_alloc(connection_);
  }
  ~Client() {
    // The symbol table was made from the connection, so it goes first.
    if (symbols_ != nullptr) xcb_key_symbols_free(symbols_);
    xcb_disconnect(connection_);
  }

  bool Ok() const { return screen_ != nullptr && symbols_ != nullptr; }
  xcb_connection_t* Connection() const { return connection_; }
  // Reads through screen_, so it may be called only after Ok() has returned true.
  xcb_window_t Root() const { return screen_->root; }

  // Fills rows topRow..topRow+heightPx of the root window, and waits until the server has.
  void FillRows(std::int16_t topRow, std::uint16_t heightPx) {
    const xcb_gcontext_t gc = xcb_generate_id(connection_);
    const std::uint32_t values[] = {screen_->white_pixel};
    xcb_create_gc(connection_, gc, Root(), XCB_GC_FOREGROUND, values);
    // FillRows(100, 50) paints y 100 through 149, so a notice covers it when its bottom row, which
    // is exclusive, is at least 150.
    const xcb_rectangle_t rectangle = {40, topRow, 300, heightPx};
    xcb_poly_fill_rectangle(connection_, Root(), gc, 1, &rectangle);
    // The server runs a connection's requests in order, so the fill is done before its graphics
    // context goes.
    xcb_free_gc(connection_, gc);
    Sync();
  }

  // Holds the modifiers, presses and releases the key, then lets the modifiers go.
  void Type(xcb_keysym_t key, std::initializer_list<xcb_keysym_t> modifiers) {
    // The modifiers must be down before the key, because a key event carries the modifier state
    // from just before it.
    for (const xcb_keysym_t modifier : modifiers) Fake(XCB_KEY_PRESS, modifier);
    Fake(XCB_KEY_PRESS, key);
    Fake(XCB_KEY_RELEASE, key);
    for (const xcb_keysym_t modifier : modifiers) Fake(XCB_KEY_RELEASE, modifier);
    Sync();
  }

  // Takes the first keycode that yields the keysym, or 0 if none does; X keycodes start at 8, so 0
  // cannot be a real key. The list is allocated for the caller, hence the free.
  xcb_keycode_t Keycode(xcb_keysym_t keysym) {
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols_, keysym);
    const xcb_keycode_t code = codes == nullptr ? 0 : codes[0];
    std::free(codes);
    return code;
  }

 private:
  void Fake(std::uint8_t type, xcb_keysym_t keysym) {
    xcb_test_fake_input(connection_, type, Keycode(keysym), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  }
  // A round trip used as a barrier: asking for the reply sends the buffered requests, and the
  // server answers only after handling them. The focus itself is of no interest.
  void Sync() {
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  }

  xcb_connection_t* connection_;
  xcb_screen_t* screen_ = nullptr;
  xcb_key_symbols_t* symbols_ = nullptr;
};

class X11Hooks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Start may return null; SetUp then fails each test with a message. Ownership passes to the
    // static pointer, which TearDownTestSuite deletes, and that stops the server.
    if (test_display::XvfbInstalled()) display_ = test_display::XvfbDisplay::Start().release();
  }
  static void TearDownTestSuite() {
    delete display_;
    display_ = nullptr;
  }

  void SetUp() override {
    if (!test_display::XvfbInstalled()) {
      GTEST_SKIP() << "Xvfb is not installed";
    }
    ASSERT_NE(display_, nullptr) << "Xvfb did not start";
    // SetHook is given no display name, so the environment has to be ready before it is called.
    setenv("DISPLAY", display_->Name().c_str(), 1);
    setenv("SHOWCAST_SCREEN", "x11", 1);
    client_ = std::make_unique<Client>(display_->Name());
    ASSERT_TRUE(client_->Ok());
    ASSERT_EQ(SetHook(&window_, kDrawMessage, 0, 0), 0);
    // Set only after SetHook succeeded, so TearDown does not try to undo a hook when SetUp skipped
    // or failed earlier.
    hooked_ = true;
    // The server counts the whole root window as drawn when the watch begins, so the first
    // notice tells the receiver to take the entire screen; later notices are the tests' own.
    const auto first = WaitFor(kDrawMessage, [](const Message&) {});
    ASSERT_TRUE(first) << "no notice for the whole screen at the start";
    EXPECT_EQ(ReadRows(first->wParam, first->lParam), (SignedRows{0, 768}));
  }
  void TearDown() override {
    // Unhooking happens here, while window_ still exists, because the watcher posts to that queue.
    if (hooked_) {
      EXPECT_EQ(UnSetHook(&window_), 0);
    }
    client_.reset();
    unsetenv("SHOWCAST_SCREEN");
  }

  // Waits for the first message numbered `number`, handing every message taken to `seen`.
  template <typename Seen>
  std::optional<Message> WaitFor(std::uint32_t number, Seen seen) {
    // The deadline is fixed once, so a stream of other messages cannot stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + kNoticeTimeout;
    for (auto now = std::chrono::steady_clock::now(); now < deadline;
         now = std::chrono::steady_clock::now()) {
      auto message =
          window_.Take(std::chrono::duration_cast<platform::Milliseconds>(deadline - now));
      if (!message) break;
      // Runs before the number is compared, so the awaited message is seen too. Messages with
      // other numbers are used up, not put back, and `seen` is the only chance to look at them.
      seen(*message);
      if (message->number == number) return message;
    }
    return std::nullopt;
  }

  // Draws, waits for the drawing's notice and counts the hot-key notices that came before it:
  // the watcher handles the display's events in order, so any key notice is in by then.
  int KeyNoticesBeforeADrawing() {
    int keyNotices = 0;
    client_->FillRows(600, 10);
    const auto drawn = WaitFor(kDrawMessage, [&](const Message& message) {
      if (message.number == kKeyMessage) ++keyNotices;
    });
    EXPECT_TRUE(drawn) << "no drawing notice";
    return keyNotices;
  }

  static test_display::XvfbDisplay* display_;
  MessageQueue window_;
  std::unique_ptr<Client> client_;
  // True while TearDown still has a hook to undo. A test that unhooks by itself must clear it,
  // since a second UnSetHook returns an error.
  bool hooked_ = false;
};

test_display::XvfbDisplay* X11Hooks::display_ = nullptr;

TEST_F(X11Hooks, DrawingOnTheRootWindowPostsRowsCoveringIt) {
  client_->FillRows(100, 50);
  bool covered = false;
  const auto notice = WaitFor(kDrawMessage, [&](const Message& message) {
    if (message.number != kDrawMessage) return;
    EXPECT_EQ(message.wParam & 0xFFFF, 0u);
    EXPECT_EQ(message.lParam & 0xFFFF, 0);
    const SignedRows rows = ReadRows(message.wParam, message.lParam);
    EXPECT_LE(rows.topRow, rows.bottomRow);
    // One notice has to span the drawing by itself: rows 90 to 160 would set the flag, rows 100 to
    // 120 would not.
    covered = covered || (rows.topRow <= 100 && rows.bottomRow >= 150);
  });
  ASSERT_TRUE(notice) << "no drawing notice within the wait";
  // Later notices for the same drawing may still be queued; the first must already cover it
  // unless the server split the area, so gather whatever else has arrived.
  while (auto more = window_.TryTake()) {
    const SignedRows rows = ReadRows(more->wParam, more->lParam);
    covered = covered || (rows.topRow <= 100 && rows.bottomRow >= 150);
  }
  EXPECT_TRUE(covered);
}

TEST_F(X11Hooks, DrawingPastTheBottomEdgeIsClampedToTheScreen) {
  // The fill would end at row 940, but the screen has 768 rows, so the bottom is cut to 768 and
  // the top stays at 740.
  client_->FillRows(740, 200);
  const auto notice = WaitFor(kDrawMessage, [](const Message&) {});
  ASSERT_TRUE(notice);
  EXPECT_EQ(ReadRows(notice->wParam, notice->lParam), (SignedRows{740, 768}));
}

TEST_F(X11Hooks, UnSetHookEndsTheWatcherThreadAndTheNotices) {
  const std::size_t hookedThreads = ThreadCount();
  ASSERT_EQ(UnSetHook(&window_), 0);
  hooked_ = false;
  // Counted straight after the call, so the thread must be gone by the time UnSetHook returns.
  EXPECT_EQ(ThreadCount(), hookedThreads - 1);
  client_->FillRows(200, 20);
  // Silence can only be checked for a limited time; a message of any kind within it fails the
  // test.
  EXPECT_FALSE(window_.Take(200ms));
  EXPECT_NE(UnSetHook(&window_), 0);
}

TEST_F(X11Hooks, HotKeyPostsKeyMessageAndOtherKeysDoNot) {
  ASSERT_EQ(SetKeyboardFilterHook(1, kKeyMessage), 0);

  struct Miss {
    const char* what;
    xcb_keysym_t key;
    std::initializer_list<xcb_keysym_t> modifiers;
  };
  // Each entry differs from Ctrl+Shift+F12 in one way: another key, no modifiers, one modifier
  // missing, or one too many.
  const Miss misses[] = {
      {"Ctrl+Shift+F11", XK_F11, {XK_Control_L, XK_Shift_L}},
      {"F12", XK_F12, {}},
      {"Ctrl+F12", XK_F12, {XK_Control_L}},
      {"Ctrl+Alt+Shift+F12", XK_F12, {XK_Control_L, XK_Alt_L, XK_Shift_L}},
  };
  for (const Miss& miss : misses) {
    client_->Type(miss.key, miss.modifiers);
    // Checking after each entry also empties the queue up to the drawing, so a stray notice is
    // blamed on the combination that caused it.
    EXPECT_EQ(KeyNoticesBeforeADrawing(), 0) << miss.what;
  }

  client_->Type(XK_F12, {XK_Control_L, XK_Shift_L});
  const auto key = WaitFor(kKeyMessage, [](const Message&) {});
  ASSERT_TRUE(key) << "no hot-key notice within the wait";
  EXPECT_EQ(key->lParam, 0x58);
  EXPECT_EQ(key->wParam, 0u);
}

TEST_F(X11Hooks, HotKeyIsSilentOnceTurnedOff) {
  ASSERT_EQ(SetKeyboardFilterHook(1, kKeyMessage), 0);
  // Only the hot key is turned off. The drawing hook stays set, and KeyNoticesBeforeADrawing
  // depends on it for the notice that ends its wait.
  ASSERT_EQ(SetKeyboardFilterHook(0, kKeyMessage), 0);
  client_->Type(XK_F12, {XK_Control_L, XK_Shift_L});
  EXPECT_EQ(KeyNoticesBeforeADrawing(), 0);
}

TEST_F(X11Hooks, HotKeyFailsWhileAnotherClientHoldsIt) {
  const xcb_keycode_t f12 = client_->Keycode(XK_F12);
  // The check waits for the server's answer, so the grab is in place before the hook asks for the
  // same combination, which X grants to one client at a time. The grab ends when TearDown closes
  // this client, leaving the shared server free for other tests.
  xcb_generic_error_t* error = xcb_request_check(
      client_->Connection(), xcb_grab_key_checked(client_->Connection(), 0, client_->Root(),
                                                  XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT, f12,
                                                  XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
  ASSERT_EQ(error, nullptr);
  EXPECT_NE(SetKeyboardFilterHook(1, kKeyMessage), 0);
}

}  // namespace
}  // namespace showcast::hooks
