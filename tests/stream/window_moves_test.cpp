/*
 * Checks on simulated windows how moves are noticed and how the foreground console is found.
 * CheckWindowMoves keeps the top left corner of each window it can see and read as a property on
 * that window, and on the next call compares it with the current corner. A changed corner adds the
 * on-screen part of the new rectangle to the pending one. Tests therefore check once to record
 * positions, move windows and check again. ForgetWindowPositions takes the properties away, and
 * ForegroundConsoleRect is tested on its own with window class names.
 */
#include "showcast/stream/window_moves.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "platform/sim_windows.h"

namespace showcast::stream {

// Stands outside the unnamed namespace because the test framework finds it by argument-dependent
// lookup in the namespace of CaptureRect. With it, a failed comparison prints the four edges.
void PrintTo(const CaptureRect& r, std::ostream* os) {
  *os << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

namespace {

using platform::SimTopLevelWindows;
using platform::WindowId;
using platform::WindowRect;

// The right and bottom edges lie just outside a rectangle, so a window whose left edge is at 1024
// or whose right edge is at 0 shows nothing on this screen.
constexpr CaptureRect kScreen{0, 0, 1024, 768};

class WindowMoves : public ::testing::Test {
 protected:
  // One drawing notice's check, starting from nothing pending.
  CaptureRect Check() {
    // Starting from empty, the result holds only what this one call added. The positions kept on
    // the windows do last from one call to the next.
    CaptureRect pending = CaptureRect::Empty();
    CheckWindowMoves(windows_, kScreen, pending);
    return pending;
  }

  SimTopLevelWindows windows_;
};

TEST_F(WindowMoves, FirstSightKeepsThePositionOfVisibleWindowsOnly) {
  const WindowId shown = windows_.Add({10, 20, 110, 220});
  const WindowId hidden = windows_.Add({30, 40, 130, 240});
  windows_.Hide(hidden);
  const WindowId unreadable = windows_.Add({50, 60, 150, 260});
  windows_.SetRectReadable(unreadable, false);

  EXPECT_TRUE(Check().IsEmpty()) << "a window seen for the first time has not moved";
  // The top coordinate is in the high 16 bits and the left one in the low 16 bits.
  EXPECT_EQ(windows_.Property(shown), (20u << 16) | 10u);
  EXPECT_EQ(windows_.Property(hidden), std::nullopt);
  EXPECT_EQ(windows_.Property(unreadable), std::nullopt);
}

TEST_F(WindowMoves, AWindowMovedBetweenNoticesJoinsPendingOnce) {
  const WindowId moving = windows_.Add({10, 20, 110, 220});
  windows_.Add({300, 300, 400, 400});
  Check();

  windows_.Move(moving, {50, 60, 150, 260});
  // Only the new place is reported. The old one, {10, 20, 110, 220}, is not part of the result.
  EXPECT_EQ(Check(), (CaptureRect{50, 60, 150, 260})) << "the still window adds nothing";
  EXPECT_EQ(windows_.Property(moving), (60u << 16) | 50u);
  EXPECT_TRUE(Check().IsEmpty()) << "the new position is kept, so the move counts once";

  windows_.Move(moving, {50, 60, 400, 500});
  EXPECT_TRUE(Check().IsEmpty()) << "a resize in place is not a move";
}

TEST_F(WindowMoves, MovesOfSeveralWindowsUnite) {
  const WindowId a = windows_.Add({10, 10, 50, 50});
  const WindowId b = windows_.Add({500, 500, 600, 600});
  Check();
  windows_.Move(a, {20, 30, 60, 70});
  windows_.Move(b, {400, 450, 480, 700});
  // The union is the smallest rectangle around both: the lower left and top values, 20 and 30, and
  // the higher right and bottom ones, 480 and 700. It also covers the gap between the windows.
  EXPECT_EQ(Check(), (CaptureRect{20, 30, 480, 700}));
}

TEST_F(WindowMoves, AWindowThatCannotBeSeenOrReadLosesItsProperty) {
  const WindowId hidden = windows_.Add({10, 20, 110, 220});
  const WindowId unreadable = windows_.Add({30, 40, 130, 240});
  Check();

  windows_.Hide(hidden);
  // Moved while hidden, so that a property left behind would give it away: the old 10, 20 would
  // differ from 500, 500 and count as a move once the window is shown again.
  windows_.Move(hidden, {500, 500, 600, 600});
  windows_.SetRectReadable(unreadable, false);
  EXPECT_TRUE(Check().IsEmpty());
  EXPECT_EQ(windows_.Property(hidden), std::nullopt);
  EXPECT_EQ(windows_.Property(unreadable), std::nullopt);

  windows_.Show(hidden);
  EXPECT_TRUE(Check().IsEmpty()) << "shown again, it is a new window: kept, not united";
  EXPECT_EQ(windows_.Property(hidden), (500u << 16) | 500u);
}

TEST_F(WindowMoves, PositionsCompareAsSigned16BitValues) {
  const WindowId w = windows_.Add({-5, -3, 95, 97});
  Check();
  // In 16 bits -3 is 0xFFFD and -5 is 0xFFFB, with the top in the high half.
  EXPECT_EQ(windows_.Property(w), 0xFFFDFFFBu);
  EXPECT_TRUE(Check().IsEmpty()) << "an unchanged negative position is no move";

  windows_.Move(w, {-4, -3, 96, 97});
  EXPECT_EQ(Check(), (CaptureRect{0, 0, 96, 97}));
  EXPECT_EQ(windows_.Property(w), 0xFFFDFFFCu);

  // -4 + 65536 is 65532, or 0xFFFC, and the low 16 bits of -3 - 65536 are 0xFFFD. Both halves
  // equal what is already stored for this window.
  windows_.SetProperty(w, PackWindowPosition(-4 + 65536, -3 - 65536));
  EXPECT_TRUE(Check().IsEmpty()) << "only the low 16 bits of each coordinate are kept";
}

TEST_F(WindowMoves, AMovedWindowJoinsOnlyWithItsPartOnTheScreen) {
  struct Case {
    const char* name;
    WindowRect movedTo;
    CaptureRect joined;
  };
  const Case cases[] = {
      {"inside", {100, 100, 200, 200}, {100, 100, 200, 200}},
      {"over the left and top edges", {-50, -20, 100, 80}, {0, 0, 100, 80}},
      {"over the right and bottom edges", {1000, 700, 1100, 900}, {1000, 700, 1024, 768}},
      {"larger than the screen", {-10, -10, 2000, 2000}, {0, 0, 1024, 768}},
      {"wholly right of the screen", {1100, 100, 1200, 200}, CaptureRect::Empty()},
      {"wholly below the screen", {100, 800, 200, 900}, CaptureRect::Empty()},
      {"wholly above and left", {-300, -300, -100, -100}, CaptureRect::Empty()},
      {"ending at the left edge", {-100, 100, 0, 200}, CaptureRect::Empty()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Windows and pending are new for each row. The first check only records the start position
    // and leaves pending empty, so what it holds at the end comes from the one move.
    SimTopLevelWindows windows;
    const WindowId w = windows.Add({300, 300, 400, 400});
    CaptureRect pending = CaptureRect::Empty();
    CheckWindowMoves(windows, kScreen, pending);
    windows.Move(w, c.movedTo);
    CheckWindowMoves(windows, kScreen, pending);
    EXPECT_EQ(pending, c.joined);
    EXPECT_EQ(windows.Property(w), PackWindowPosition(c.movedTo.left, c.movedTo.top))
        << "the new position is kept even when nothing of it shows";
  }
}

TEST_F(WindowMoves, AWindowMovedWhollyOffTheScreenLeavesPendingAlone) {
  const WindowId w = windows_.Add({300, 300, 400, 400});
  Check();
  windows_.Move(w, {1100, 900, 1200, 1000});
  // Not empty at the start, to show that a move with no visible part neither widens nor clears
  // what is already pending.
  CaptureRect pending{10, 10, 20, 20};
  CheckWindowMoves(windows_, kScreen, pending);
  EXPECT_EQ(pending, (CaptureRect{10, 10, 20, 20}));
}

TEST_F(WindowMoves, ForgettingLeavesNoPropertyOnAnyWindow) {
  const WindowId first = windows_.Add({10, 20, 110, 220});
  const WindowId second = windows_.Add({300, 300, 400, 400});
  Check();
  // Without a property here, the checks after forgetting would pass even if nothing had been
  // removed.
  ASSERT_TRUE(windows_.Property(first));
  ForgetWindowPositions(windows_);
  EXPECT_EQ(windows_.Property(first), std::nullopt);
  EXPECT_EQ(windows_.Property(second), std::nullopt);
  EXPECT_TRUE(Check().IsEmpty()) << "after forgetting, windows are seen for the first time again";
}

TEST(ForegroundConsole, MatchesConsoleClassNamesAsTheyAreRead) {
  struct Case {
    std::string className;
    bool console;
  };
  // Names must match in full and in case. "Gnome-terminal-server" is read as "Gnome-terminal-serv"
  // and matches in that cut form. "ConsoleWindowClassX" has exactly 19 characters, so its X is
  // still read and it does not match.
  const Case cases[] = {
      {"tty", true},
      {"ConsoleWindowClass", true},
      {"XTerm", true},
      {"UXTerm", true},
      {"URxvt", true},
      {"Gnome-terminal", true},
      {"org.gnome.Console", true},
      {"konsole", true},
      {"Xfce4-terminal", true},
      {"Alacritty", true},
      {"kitty", true},
      {"st-256color", true},
      {"Mate-terminal", true},
      {"Lxterminal", true},
      // Longer than the 19 characters the buffer keeps: matched as far as it is read.
      {"Gnome-terminal-server", true},
      {"org.wezfurlong.wezterm", true},
      {"xterm", false},
      {"XTERM", false},
      {"tty1", false},
      {"ConsoleWindowClassX", false},
      {"XTerm-with-a-long-suffix", false},
      {"Firefox", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.className);
    SimTopLevelWindows windows;
    const WindowId w = windows.Add({100, 100, 500, 400}, c.className);
    windows.SetForeground(w);
    const std::optional<CaptureRect> rect = ForegroundConsoleRect(windows, kScreen);
    if (c.console) {
      EXPECT_EQ(rect, (CaptureRect{100, 100, 500, 400}));
    } else {
      EXPECT_EQ(rect, std::nullopt);
    }
  }
}

TEST(ForegroundConsole, GivesOnlyTheConsolesPartOnTheScreen) {
  SimTopLevelWindows windows;
  const WindowId console = windows.Add({-20, 600, 500, 900}, "XTerm");
  // Also a console and fully on the screen, but never in the foreground, so it must not be
  // reported in place of the first.
  windows.Add({0, 0, 100, 100}, "XTerm");
  EXPECT_EQ(ForegroundConsoleRect(windows, kScreen), std::nullopt) << "no foreground window";

  windows.SetForeground(console);
  // The left edge is raised from -20 to 0 and the bottom lowered from 900 to 768.
  EXPECT_EQ(ForegroundConsoleRect(windows, kScreen), (CaptureRect{0, 600, 500, 768}));

  windows.Move(console, {1024, 0, 1500, 300});
  EXPECT_EQ(ForegroundConsoleRect(windows, kScreen), std::nullopt) << "wholly off the screen";

  // Back inside the screen first, so that the unreadable rectangle is the only reason left for the
  // empty result.
  windows.Move(console, {10, 10, 50, 50});
  windows.SetRectReadable(console, false);
  EXPECT_EQ(ForegroundConsoleRect(windows, kScreen), std::nullopt);
}

}  // namespace
}  // namespace showcast::stream
