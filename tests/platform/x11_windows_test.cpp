/*
 * Drives the X11 window backend against a real Xvfb server while a second connection creates,
 * moves, focuses and tags windows as applications and a window manager would. The backend and that
 * client share nothing but the server, so a change made by the client ends in a round trip before
 * the test asks the backend about it. One server serves the whole suite, while both connections
 * are opened anew for each test. The last test runs the stream layer's window move check and
 * console rule on top of the same backend.
 */
#include "platform/x11_windows.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "showcast/stream/window_moves.h"
#include "tests/hooks/xvfb_display.h"

namespace showcast::platform {

// GoogleTest finds this by argument-dependent lookup, so it has to sit in the namespace of
// WindowRect; elsewhere a failed comparison would print raw bytes.
void PrintTo(const WindowRect& r, std::ostream* os) {
  *os << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

}  // namespace showcast::platform

namespace showcast::stream {

void PrintTo(const CaptureRect& r, std::ostream* os) {
  *os << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

}  // namespace showcast::stream

namespace showcast::platform {
namespace {

using stream::CaptureRect;
using stream::kWindowPositionProperty;

constexpr CaptureRect kScreen{0, 0, 1024, 768};

// Another client of the server, playing the applications and the window manager.
class Client {
 public:
  explicit Client(const std::string& display)
      : connection_(xcb_connect(display.c_str(), nullptr)),
        screen_(xcb_setup_roots_iterator(xcb_get_setup(connection_)).data) {}
  ~Client() { xcb_disconnect(connection_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool Ok() const { return xcb_connection_has_error(connection_) == 0; }
  xcb_window_t Root() const { return screen_->root; }

  xcb_window_t Create(xcb_window_t parent, std::int16_t x, std::int16_t y, std::uint16_t width,
                      std::uint16_t height, std::uint16_t border, bool mapped) {
    // The id is made on the client side, so it can be returned without a reply from the server.
    const xcb_window_t window = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, parent, x, y, width, height,
                      border, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, 0, nullptr);
    if (mapped) xcb_map_window(connection_, window);
    Sync();
    return window;
  }

  void Move(xcb_window_t window, std::int32_t x, std::int32_t y) {
    // The value list holds 32-bit words in the order of the mask bits, x before y. A negative
    // coordinate survives the cast: -40 becomes 0xFFFFFFD8, whose low 16 bits the server reads as
    // -40 again.
    const std::uint32_t values[] = {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)};
    xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
    Sync();
  }

  void Unmap(xcb_window_t window) {
    xcb_unmap_window(connection_, window);
    Sync();
  }

  void Destroy(xcb_window_t window) {
    xcb_destroy_window(connection_, window);
    Sync();
  }

  void SetWmClass(xcb_window_t window, std::string_view instanceAndClass) {
    // Format 8 makes the length a byte count, so the NUL bytes that separate instance and class
    // are sent as data.
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS,
                        XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(instanceAndClass.size()),
                        instanceAndClass.data());
    Sync();
  }

  void SetActiveWindow(xcb_window_t window) {
    // XCB_NONE is stored as a value of zero; the property stays on the root and is not deleted.
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, Root(), Atom("_NET_ACTIVE_WINDOW"),
                        XCB_ATOM_WINDOW, 32, 1, &window);
    Sync();
  }

  void Focus(xcb_window_t window) {
    // The server refuses focus for a window that is not viewable, so callers map it first.
    // XCB_NONE leaves the keyboard without a focus window.
    xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_NONE, window, XCB_CURRENT_TIME);
    Sync();
  }

  // The raw property as any other client sees it: its type, format and first value.
  struct RawProperty {
    xcb_atom_t type;
    std::uint8_t format;
    std::uint32_t value;
  };
  std::optional<RawProperty> ReadProperty(xcb_window_t window, std::string_view name) {
    // The length of 1 counts 32-bit units, so at most four bytes come back, which is enough for
    // the first value. Any type is accepted, so that the caller can check the type itself.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, Atom(name), XCB_ATOM_ANY, 0, 1),
        nullptr);
    std::optional<RawProperty> result;
    // A property that does not exist still gets a reply, with type None. The length check keeps
    // the four-byte read below inside the reply.
    if (reply && reply->type != XCB_NONE && xcb_get_property_value_length(reply) >= 4) {
      result = RawProperty{reply->type, reply->format,
                           *static_cast<const std::uint32_t*>(xcb_get_property_value(reply))};
    }
    std::free(reply);
    return result;
  }

 private:
  xcb_atom_t Atom(std::string_view name) {
    // The 0 asks the server to create the atom if it does not exist yet, so a name no client has
    // used still gets a valid atom.
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection_,
        xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.data()),
        nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return atom;
  }

  // A round trip: every request sent before it has reached the server, so the backend's own
  // connection sees its effect.
  void Sync() {
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  }

  xcb_connection_t* connection_;
  // Points into the setup data owned by connection_, so it is valid only until the disconnect.
  const xcb_screen_t* screen_;
};

class X11Windows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // display_ stays null both without Xvfb and after a failed start; SetUp tells the two apart,
    // skipping in the first case and failing in the second.
    if (test_display::XvfbInstalled()) display_ = test_display::XvfbDisplay::Start().release();
  }
  static void TearDownTestSuite() {
    delete display_;
    display_ = nullptr;
  }

  void SetUp() override {
    if (!test_display::XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_NE(display_, nullptr) << "Xvfb did not start";
    client_ = std::make_unique<Client>(display_->Name());
    ASSERT_TRUE(client_->Ok());
    std::string error;
    windows_ = X11TopLevelWindows::Connect(display_->Name(), kWindowPositionProperty, error);
    ASSERT_NE(windows_, nullptr) << error;
  }

  bool Listed(xcb_window_t window) {
    const std::vector<WindowId> all = windows_->List();
    return std::find(all.begin(), all.end(), window) != all.end();
  }

  static test_display::XvfbDisplay* display_;
  // The server destroys the windows a test created when this connection closes, so they do not
  // show up in the next test's list.
  std::unique_ptr<Client> client_;
  std::unique_ptr<X11TopLevelWindows> windows_;
};

test_display::XvfbDisplay* X11Windows::display_ = nullptr;

TEST_F(X11Windows, ConnectingToANonexistentServerIsAnError) {
  std::string error;
  EXPECT_EQ(X11TopLevelWindows::Connect(":9999", kWindowPositionProperty, error), nullptr);
  EXPECT_FALSE(error.empty());
}

TEST_F(X11Windows, ListsRootChildrenWithVisibilityAndScreenRectangles) {
  const xcb_window_t plain = client_->Create(client_->Root(), 10, 20, 100, 200, 0, true);
  const xcb_window_t bordered = client_->Create(client_->Root(), 300, 310, 50, 60, 2, true);
  const xcb_window_t unmapped = client_->Create(client_->Root(), 5, 5, 10, 10, 0, false);
  // A grandchild of the root, to show that List() stops at the first level while Rect() still
  // works below it.
  const xcb_window_t child = client_->Create(plain, 7, 8, 20, 30, 0, true);

  EXPECT_TRUE(Listed(plain));
  EXPECT_TRUE(Listed(bordered));
  EXPECT_TRUE(Listed(unmapped));
  EXPECT_FALSE(Listed(child)) << "only the root's children are top-level";

  EXPECT_TRUE(windows_->IsVisible(plain));
  EXPECT_FALSE(windows_->IsVisible(unmapped));

  EXPECT_EQ(windows_->Rect(plain), (WindowRect{10, 20, 110, 220}));
  // The position is the outer corner of the border, and the border of 2 counts on both sides: 300
  // + 50 + 4 = 354 and 310 + 60 + 4 = 374.
  EXPECT_EQ(windows_->Rect(bordered), (WindowRect{300, 310, 354, 374})) << "border included";
  // The parent's origin is added to the child's offset: 10 + 7 = 17 and 20 + 8 = 28, then the size
  // of 20 by 30 gives 37 and 58.
  EXPECT_EQ(windows_->Rect(child), (WindowRect{17, 28, 37, 58})) << "in root coordinates";
  client_->Move(plain, -40, -30);
  EXPECT_EQ(windows_->Rect(plain), (WindowRect{-40, -30, 60, 170}));

  // A window can vanish between listing and querying, so the backend has to answer for a dead id
  // with false or nothing.
  client_->Destroy(bordered);
  EXPECT_FALSE(Listed(bordered));
  EXPECT_FALSE(windows_->IsVisible(bordered));
  EXPECT_EQ(windows_->Rect(bordered), std::nullopt);
}

TEST_F(X11Windows, KeepsThePropertyAsCardinal32UnderItsAtom) {
  const xcb_window_t window = client_->Create(client_->Root(), 10, 20, 100, 200, 0, true);
  EXPECT_EQ(windows_->Property(window), std::nullopt);

  // The top bit of both halves is set, as in a packed position with negative coordinates, so a
  // sign extension or a cut to 16 bits would show.
  ASSERT_TRUE(windows_->SetProperty(window, 0xFFFDFFFBu));
  EXPECT_EQ(windows_->Property(window), 0xFFFDFFFBu);
  const auto raw = client_->ReadProperty(window, kWindowPositionProperty);
  ASSERT_TRUE(raw.has_value());
  EXPECT_EQ(raw->type, XCB_ATOM_CARDINAL);
  EXPECT_EQ(raw->format, 32);
  EXPECT_EQ(raw->value, 0xFFFDFFFBu);

  ASSERT_TRUE(windows_->RemoveProperty(window));
  EXPECT_EQ(windows_->Property(window), std::nullopt);
  EXPECT_EQ(client_->ReadProperty(window, kWindowPositionProperty), std::nullopt);

  client_->Destroy(window);
  EXPECT_FALSE(windows_->SetProperty(window, 1));
  EXPECT_FALSE(windows_->RemoveProperty(window));
  EXPECT_EQ(windows_->Property(window), std::nullopt);
}

TEST_F(X11Windows, ForegroundIsTheActiveWindowElseTheInputFocus) {
  const xcb_window_t active = client_->Create(client_->Root(), 10, 20, 100, 200, 0, true);
  const xcb_window_t focused = client_->Create(client_->Root(), 300, 300, 50, 50, 0, true);

  // The focus cases come before the active window is set, because a named active window takes
  // precedence over the focus.
  client_->Focus(XCB_NONE);
  EXPECT_EQ(windows_->Foreground(), std::nullopt);
  client_->Focus(focused);
  EXPECT_EQ(windows_->Foreground(), focused);
  client_->SetActiveWindow(active);
  EXPECT_EQ(windows_->Foreground(), active);
  client_->SetActiveWindow(XCB_NONE);
  EXPECT_EQ(windows_->Foreground(), focused) << "no active window named";
}

TEST_F(X11Windows, ClassNameIsTheClassPartFromTheWindowOrTheClientInItsFrame) {
  const xcb_window_t own = client_->Create(client_->Root(), 0, 0, 10, 10, 0, true);
  // The explicit length keeps the embedded NULs, at which a plain literal would be cut: 5 + 1 + 5
  // + 1 = 12.
  client_->SetWmClass(own, std::string_view("xterm\0XTerm\0", 12));
  EXPECT_EQ(windows_->ClassName(own, 20), "XTerm");

  // Mimics a reparenting window manager: the frame has no class of its own, and the client that
  // has one sits two levels down, beside a decoration without any.
  const xcb_window_t frame = client_->Create(client_->Root(), 0, 0, 200, 200, 0, true);
  const xcb_window_t decoration = client_->Create(frame, 0, 0, 200, 20, 0, true);
  const xcb_window_t wrapper = client_->Create(frame, 0, 20, 200, 180, 0, true);
  const xcb_window_t client = client_->Create(wrapper, 0, 0, 200, 180, 0, true);
  client_->SetWmClass(client,
                      std::string_view("gnome-terminal-server\0Gnome-terminal-server\0", 44));
  // The limit counts a terminator as well, so 20 leaves room for 19 characters of the 21 in the
  // name.
  EXPECT_EQ(windows_->ClassName(frame, 20), "Gnome-terminal-serv") << "19 characters kept";
  EXPECT_EQ(windows_->ClassName(frame, 64), "Gnome-terminal-server");
  // The search goes down from the given window, not up to the frame or across to the client.
  EXPECT_EQ(windows_->ClassName(decoration, 20), "");

  const xcb_window_t instanceOnly = client_->Create(client_->Root(), 0, 0, 10, 10, 0, true);
  client_->SetWmClass(instanceOnly, std::string_view("lonely\0", 7));
  EXPECT_EQ(windows_->ClassName(instanceOnly, 20), "");
}

TEST_F(X11Windows, WindowMoveCheckAndConsoleRuleOverARealServer) {
  const xcb_window_t moving = client_->Create(client_->Root(), 10, 20, 100, 200, 0, true);
  const xcb_window_t closing = client_->Create(client_->Root(), 500, 500, 50, 50, 0, true);
  client_->SetWmClass(moving, std::string_view("xterm\0XTerm\0", 12));

  // The first check has no earlier positions to compare with: it records where each window is, y
  // in the high half and x in the low, and reports no damage.
  CaptureRect pending = CaptureRect::Empty();
  stream::CheckWindowMoves(*windows_, kScreen, pending);
  EXPECT_TRUE(pending.IsEmpty());
  EXPECT_EQ(windows_->Property(moving), (20u << 16) | 10u);
  EXPECT_EQ(windows_->Property(closing), (500u << 16) | 500u);

  client_->Move(moving, -30, 700);
  client_->Unmap(closing);
  stream::CheckWindowMoves(*windows_, kScreen, pending);
  // The moved window covers -30 to 70 across and 700 to 900 down; clipped to the 1024x768 screen
  // that leaves 0 to 70 and 700 to 768. The place it left is not part of the result, and the
  // unmapped window adds nothing and loses its record.
  EXPECT_EQ(pending, (CaptureRect{0, 700, 70, 768}));
  EXPECT_EQ(windows_->Property(moving), stream::PackWindowPosition(-30, 700));
  EXPECT_EQ(windows_->Property(closing), std::nullopt);

  client_->SetActiveWindow(moving);
  EXPECT_EQ(stream::ForegroundConsoleRect(*windows_, kScreen), (CaptureRect{0, 700, 70, 768}));
  client_->SetActiveWindow(closing);
  EXPECT_EQ(stream::ForegroundConsoleRect(*windows_, kScreen), std::nullopt);
}

}  // namespace
}  // namespace showcast::platform
