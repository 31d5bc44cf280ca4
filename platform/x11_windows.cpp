/*
 * Reads and changes windows through one XCB connection, sending requests and waiting for the
 * server's answers. Connect opens the connection, finds the screen's root window and interns both
 * atoms before it builds the object, which then owns the connection until it is destroyed. Failed
 * requests become empty or false results, so a window that vanishes between two calls looks like
 * one without data. No window state is cached, so answers reflect the server at the time of the
 * call.
 */
#include "platform/x11_windows.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <utility>

namespace showcast::platform {
namespace {

// XCB allocates replies with malloc and leaves them to the caller, so they need free rather than
// delete.
struct FreeDeleter {
  void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// Waits for a reply and drops any error: left unclaimed, XCB would queue it as an event that
// nobody here reads.
template <typename T, typename Cookie>
Reply<T> Await(T* (*replyOf)(xcb_connection_t*, Cookie, xcb_generic_error_t**),
               xcb_connection_t* connection, Cookie cookie) {
  xcb_generic_error_t* error = nullptr;
  Reply<T> reply(replyOf(connection, cookie, &error));
  std::free(error);
  return reply;
}

// Waits until the server has handled the request. It needs a cookie from a _checked call; errors
// of unchecked ones go to the event queue instead.
bool Succeeded(xcb_connection_t* connection, xcb_void_cookie_t cookie) {
  xcb_generic_error_t* error = xcb_request_check(connection, cookie);
  std::free(error);
  return error == nullptr;
}

// The 0 asks the server to create the atom if it does not exist, so XCB_NONE means that the
// request failed.
xcb_atom_t InternAtom(xcb_connection_t* connection, const std::string& name) {
  auto reply =
      Await(xcb_intern_atom_reply, connection,
            xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data()));
  return reply ? reply->atom : XCB_NONE;
}

// A single 32-bit value of `type` under `property`, as a window manager or we wrote it.
std::optional<std::uint32_t> ReadCard32(xcb_connection_t* connection, xcb_window_t window,
                                        xcb_atom_t property, xcb_atom_t type) {
  auto reply = Await(xcb_get_property_reply, connection,
                     xcb_get_property(connection, 0, window, property, type, 0, 1));
  // A missing property comes back with no type and format 0, and one of another type comes back
  // without its data, so each of these checks must pass before the value is read.
  if (!reply || reply->type != type || reply->format != 32 || reply->value_len < 1) {
    return std::nullopt;
  }
  return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
}

// WM_CLASS holds two NUL-terminated strings, instance then class; longer values are not names.
constexpr std::uint32_t kWmClassMaxLongs = 256;
// A frame may hold a wrapper around the client, so the search looks two levels down.
constexpr int kClassSearchDepth = 2;

}  // namespace

std::unique_ptr<X11TopLevelWindows> X11TopLevelWindows::Connect(const std::string& displayName,
                                                                const std::string& propertyName,
                                                                std::string& error) {
  int screenNumber = 0;
  xcb_connection_t* connection =
      xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), &screenNumber);
  // xcb_connect returns an object even on failure, and that object must still be disconnected.
  if (xcb_connection_has_error(connection)) {
    xcb_disconnect(connection);
    error = "cannot connect to the X server";
    return nullptr;
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  // The screen number comes from the display name. With ":0.2" on a server of two screens, rem
  // goes from 2 to 0 and the check below reports the missing screen.
  for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem == 0) {
    xcb_disconnect(connection);
    error = "the X server has no such screen";
    return nullptr;
  }
  const xcb_atom_t property = InternAtom(connection, propertyName);
  // Interned even before any window manager names it, so one started later is still seen.
  const xcb_atom_t activeWindow = InternAtom(connection, "_NET_ACTIVE_WINDOW");
  if (property == XCB_NONE || activeWindow == XCB_NONE) {
    xcb_disconnect(connection);
    error = "cannot intern the window atoms";
    return nullptr;
  }
  // The constructor is private, so std::make_unique cannot reach it.
  return std::unique_ptr<X11TopLevelWindows>(
      new X11TopLevelWindows(connection, screens.data->root, property, activeWindow));
}

X11TopLevelWindows::X11TopLevelWindows(xcb_connection_t* connection, std::uint32_t root,
                                       std::uint32_t property, std::uint32_t activeWindow)
    : connection_(connection), root_(root), property_(property), activeWindow_(activeWindow) {}

X11TopLevelWindows::~X11TopLevelWindows() {
  xcb_disconnect(connection_);
}

std::vector<WindowId> X11TopLevelWindows::List() {
  // The server lists children from bottom to top, which is the order List promises.
  return Children(root_);
}

bool X11TopLevelWindows::IsVisible(WindowId window) {
  auto attributes = Await(xcb_get_window_attributes_reply, connection_,
                          xcb_get_window_attributes(connection_, window));
  // Viewable means that the window and all its ancestors are mapped, so a mapped window inside an
  // unmapped parent counts as hidden.
  return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

std::optional<WindowRect> X11TopLevelWindows::Rect(WindowId window) {
  // Both requests go out before either reply is awaited, which costs one round trip instead of
  // two. The translation is needed because geometry positions are relative to the parent, not the
  // root.
  const xcb_get_geometry_cookie_t geometryCookie = xcb_get_geometry(connection_, window);
  const xcb_translate_coordinates_cookie_t originCookie =
      xcb_translate_coordinates(connection_, window, root_, 0, 0);
  auto geometry = Await(xcb_get_geometry_reply, connection_, geometryCookie);
  auto origin = Await(xcb_translate_coordinates_reply, connection_, originCookie);
  if (!geometry || !origin) return std::nullopt;
  // The origin is inside the border; the rectangle takes the border in, as a screen shows it.
  const std::int32_t border = geometry->border_width;
  // Width and height leave the border out. An origin of (102, 52), border 2 and size 300 by 200
  // give left 100, top 50, right 404 and bottom 254.
  return WindowRect{origin->dst_x - border, origin->dst_y - border,
                    origin->dst_x + geometry->width + border,
                    origin->dst_y + geometry->height + border};
}

std::optional<std::uint32_t> X11TopLevelWindows::Property(WindowId window) {
  return ReadCard32(connection_, window, property_, XCB_ATOM_CARDINAL);
}

bool X11TopLevelWindows::SetProperty(WindowId window, std::uint32_t value) {
  // The checked form is what reveals a window that is gone. The 32 and 1 describe one 32-bit item,
  // matching what ReadCard32 accepts.
  return Succeeded(connection_,
                   xcb_change_property_checked(connection_, XCB_PROP_MODE_REPLACE, window,
                                               property_, XCB_ATOM_CARDINAL, 32, 1, &value));
}

bool X11TopLevelWindows::RemoveProperty(WindowId window) {
  // Deleting a property the window lacks is no error in X, so this still returns true.
  return Succeeded(connection_, xcb_delete_property_checked(connection_, window, property_));
}

std::optional<WindowId> X11TopLevelWindows::Foreground() {
  const std::optional<std::uint32_t> active =
      ReadCard32(connection_, root_, activeWindow_, XCB_ATOM_WINDOW);
  // An active window of None falls through to the input focus, just like a missing property.
  if (active && *active != XCB_NONE) return *active;
  auto focus = Await(xcb_get_input_focus_reply, connection_, xcb_get_input_focus(connection_));
  // None and PointerRoot are special focus values, not windows, so neither may be returned as an
  // id.
  if (!focus || focus->focus == XCB_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT) {
    return std::nullopt;
  }
  return focus->focus;
}

std::string X11TopLevelWindows::ClassName(WindowId window, std::size_t bufferBytes) {
  if (bufferBytes == 0) return {};
  // Breadth first, so a client nearer the frame wins over anything nested deeper.
  std::deque<std::pair<WindowId, int>> pending{{window, 0}};
  while (!pending.empty()) {
    // The pair is copied, not referenced, because pop_front destroys the queue's element.
    const auto [candidate, depth] = pending.front();
    pending.pop_front();
    // An empty name also ends the search; only a window without a usable WM_CLASS passes it on to
    // its children.
    if (std::optional<std::string> name = WmClass(candidate)) {
      name->resize(std::min(name->size(), bufferBytes - 1));
      return *name;
    }
    // The window itself is depth 0, so grandchildren at depth 2 are still examined but their
    // children are not queued.
    if (depth == kClassSearchDepth) continue;
    for (WindowId child : Children(candidate)) pending.emplace_back(child, depth + 1);
  }
  return {};
}

std::vector<WindowId> X11TopLevelWindows::Children(WindowId window) {
  auto tree = Await(xcb_query_tree_reply, connection_, xcb_query_tree(connection_, window));
  if (!tree) return {};
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  // The ids are copied because the array lies inside the reply, which is freed on return.
  return {children, children + xcb_query_tree_children_length(tree.get())};
}

std::optional<std::string> X11TopLevelWindows::WmClass(WindowId window) {
  auto reply = Await(xcb_get_property_reply, connection_,
                     xcb_get_property(connection_, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0,
                                      kWmClassMaxLongs));
  // Returning nothing, rather than an empty name, lets ClassName go on searching.
  if (!reply || reply->type != XCB_ATOM_STRING || reply->format != 8) return std::nullopt;
  const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply.get()));
  const std::string value(bytes,
                          static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
  const std::size_t instanceEnd = value.find('\0');
  if (instanceEnd == std::string::npos) return std::string();
  const std::size_t classEnd = value.find('\0', instanceEnd + 1);
  // For "xterm" NUL "XTerm" NUL the terminators are at 5 and 11, so this takes 5 characters from
  // position 6: "XTerm". Without a second terminator it takes the rest of the value.
  return value.substr(instanceEnd + 1, classEnd == std::string::npos ? std::string::npos
                                                                     : classEnd - instanceEnd - 1);
}

}  // namespace showcast::platform
