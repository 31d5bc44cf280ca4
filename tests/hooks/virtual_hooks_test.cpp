/*
 * Checks how screen changes become notices in a window's message queue. Two frames are compared,
 * each run of changed rows becomes a band, and each band is posted as a message from whose wParam
 * and lParam ReadRows recovers the rows. The first tests hand frames to the hook library directly;
 * the LiveScreenNotices tests load the projector library and let its screen paint by itself. The
 * library holds one hook at a time, so a test that hooks must also unhook, and SHOWCAST_SCREEN has
 * to be set before SetHook.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "outside/hooks/hooks_api.h"
#include "outside/hooks/virtual_notices.h"
#include "outside/projector/capture_backend.h"
#include "outside/projector/projector_api.h"
#include "outside/projector/virtual_scene.h"
#include "platform/message_queue.h"

namespace showcast::hooks {
namespace {

using platform::Message;
using platform::MessageQueue;
using projector::ScreenImage;

constexpr std::uint32_t kDrawMessage = 0xC101;
constexpr std::uint32_t kKeyMessage = 0xC102;

ScreenImage Blank(std::uint32_t widthPx, std::uint32_t heightPx) {
  ScreenImage image;
  image.Resize(widthPx, heightPx);
  return image;
}

// Takes without waiting, so it suits only notices already queued when the posting call returns, as
// those of PostChangedRows are. TakeNotices waits instead.
std::vector<Message> Drain(MessageQueue& queue) {
  std::vector<Message> messages;
  while (auto message = queue.TryTake()) messages.push_back(*message);
  return messages;
}

class VirtualHooks : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SHOWCAST_SCREEN", "virtual:demo", 1);
    ASSERT_EQ(SetHook(&window_, kDrawMessage, 0, 0), 0);
  }
  // UnSetHook must succeed here, so a test that unhooks has to hook window_ again before it ends.
  // This runs before window_ is destroyed, so no hook outlives its queue.
  void TearDown() override {
    EXPECT_EQ(UnSetHook(&window_), 0);
    unsetenv("SHOWCAST_SCREEN");
  }

  MessageQueue window_;
};

TEST_F(VirtualHooks, TypingACharacterPostsOnlyTheTypedLinesRows) {
  projector::Slide slide{"Agenda", {"Numbers", "Plans"}, "page 2"};
  const projector::TypingLineScene scene(slide, "Questions");
  ScreenImage before = Blank(640, 480);
  ScreenImage after = Blank(640, 480);
  scene.Render(3, before);
  scene.Render(4, after);

  EXPECT_EQ(PostChangedRows(before, after), 1u);
  const std::vector<Message> notices = Drain(window_);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].number, kDrawMessage);
  // The low 16 bits of both parameters are zero, so the rows travel in the bits above them.
  EXPECT_EQ(notices[0].wParam & 0xFFFF, 0u);
  EXPECT_EQ(notices[0].lParam & 0xFFFF, 0);
  const SignedRows rows = ReadRows(notices[0].wParam, notices[0].lParam);

  const projector::SlideLayout layout = projector::LayoutSlide(640, 480);
  const std::int32_t lineTop = projector::BulletTopPx(layout, slide.bullets.size());
  // The caret reaches one text pixel above the line's top.
  EXPECT_GE(rows.topRow, lineTop - layout.textScale);
  EXPECT_LE(rows.bottomRow, lineTop + layout.linePitchPx);
  ASSERT_LT(rows.topRow, rows.bottomRow);
  // The band is tight: its edge rows changed, and nothing outside it did.
  const auto rowOf = [](const ScreenImage& image, std::int32_t row) {
    const auto begin = image.pixels.begin() + row * static_cast<std::int32_t>(image.widthPx);
    return std::vector<std::uint32_t>(begin, begin + static_cast<std::int32_t>(image.widthPx));
  };
  EXPECT_NE(rowOf(before, rows.topRow), rowOf(after, rows.topRow));
  EXPECT_NE(rowOf(before, rows.bottomRow - 1), rowOf(after, rows.bottomRow - 1));
  for (std::int32_t row = 0; row < 480; ++row) {
    if (row >= rows.topRow && row < rows.bottomRow) continue;
    ASSERT_EQ(rowOf(before, row), rowOf(after, row)) << "row " << row;
  }
}

TEST_F(VirtualHooks, IdenticalFramesPostNothing) {
  ScreenImage frame = Blank(320, 200);
  projector::StaticSlideScene({"Title", {"One"}, ""}).Render(0, frame);
  EXPECT_EQ(PostChangedRows(frame, frame), 0u);
  EXPECT_TRUE(Drain(window_).empty());
}

TEST_F(VirtualHooks, EachSeparateRunOfChangedRowsIsItsOwnNotice) {
  const ScreenImage before = Blank(8, 10);
  ScreenImage after = before;
  // One changed pixel marks its row: 3 * 8 + 5 = 29 lies in row 3, and the others lie in rows 7, 8
  // and 9. Adjacent rows join into {7, 10}, which ends at the picture's height, while row 3 stays
  // apart as {3, 4}. A difference as small as 0x010101 counts.
  after.pixels[3 * 8 + 5] = 0xFFFFFF;
  after.pixels[7 * 8 + 0] = 0x010101;
  after.pixels[8 * 8 + 7] = 0x010101;
  after.pixels[9 * 8 + 2] = 0x020202;

  EXPECT_EQ(ChangedRowBands(before, after), (std::vector<RowBand>{{3, 4}, {7, 10}}));
  EXPECT_EQ(PostChangedRows(before, after), 2u);
  const std::vector<Message> notices = Drain(window_);
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(ReadRows(notices[0].wParam, notices[0].lParam), (SignedRows{3, 4}));
  EXPECT_EQ(ReadRows(notices[1].wParam, notices[1].lParam), (SignedRows{7, 10}));
}

TEST_F(VirtualHooks, AResizedScreenPostsItsWholeHeight) {
  // Frames of different size are not compared row by row; the new frame's full height is one band.
  // Going from 10 to 12 rows gives {0, 12}, and a change of width alone gives {0, 10}. A new
  // height of 0 gives no band.
  EXPECT_EQ(ChangedRowBands(Blank(8, 10), Blank(8, 12)), (std::vector<RowBand>{{0, 12}}));
  EXPECT_EQ(ChangedRowBands(Blank(8, 10), Blank(9, 10)), (std::vector<RowBand>{{0, 10}}));
  EXPECT_TRUE(ChangedRowBands(Blank(8, 10), Blank(8, 0)).empty());
}

TEST_F(VirtualHooks, HotKeyPostsOnlyWhileOn) {
  EXPECT_FALSE(PressVirtualHotKey());
  ASSERT_EQ(SetKeyboardFilterHook(1, kKeyMessage), 0);
  EXPECT_TRUE(PressVirtualHotKey());
  ASSERT_EQ(SetKeyboardFilterHook(0, kKeyMessage), 0);
  EXPECT_FALSE(PressVirtualHotKey());

  const std::vector<Message> notices = Drain(window_);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].number, kKeyMessage);
  EXPECT_EQ(notices[0].wParam, 0u);
  EXPECT_EQ(notices[0].lParam, 0x58);
}

TEST_F(VirtualHooks, RefusesASecondHookAndUnhookingAnotherWindow) {
  MessageQueue other;
  // The refused calls must leave the first hook in place, since TearDown still expects to unhook
  // window_.
  EXPECT_NE(SetHook(&other, kDrawMessage, 0, 0), 0);
  EXPECT_NE(SetHook(&window_, kDrawMessage, 0, 0), 0);
  EXPECT_NE(UnSetHook(&other), 0);
  EXPECT_NE(UnSetHook(nullptr), 0);
}

TEST_F(VirtualHooks, UnhookingStopsNoticesAndTurnsTheHotKeyOff) {
  ASSERT_EQ(SetKeyboardFilterHook(1, kKeyMessage), 0);
  ASSERT_EQ(UnSetHook(&window_), 0);
  // While hooked, this change of size would post one notice for rows 0 to 5, so 0 shows that the
  // hook is gone.
  EXPECT_EQ(PostChangedRows(Blank(4, 4), Blank(4, 5)), 0u);
  EXPECT_FALSE(PressVirtualHotKey());
  EXPECT_TRUE(Drain(window_).empty());
  // Hooking again does not bring back the hot key that was on before UnSetHook. It also gives
  // TearDown a hook to remove.
  ASSERT_EQ(SetHook(&window_, kDrawMessage, 0, 0), 0);
  EXPECT_FALSE(PressVirtualHotKey());
}

TEST(HooksWithoutABackend, SetHookFailsAndNothingIsHooked) {
  MessageQueue window;
  struct Case {
    const char* screen;
    void* window;
  };
  // One case names a screen without a backend, the other passes no window; either is enough to
  // refuse the hook.
  const Case cases[] = {{"wayland", &window}, {"virtual:demo", nullptr}};
  for (const Case& c : cases) {
    setenv("SHOWCAST_SCREEN", c.screen, 1);
    EXPECT_NE(SetHook(c.window, kDrawMessage, 0, 0), 0) << c.screen;
    EXPECT_NE(UnSetHook(c.window), 0) << c.screen;
  }
  unsetenv("SHOWCAST_SCREEN");
  EXPECT_NE(SetKeyboardFilterHook(1, kKeyMessage), 0);
  EXPECT_EQ(SetKeyboardFilterHook(0, kKeyMessage), 0);
}

// A screen the program names itself chooses the backend, whatever SHOWCAST_SCREEN says.
TEST(HooksForANamedScreen, TheNameChoosesTheBackendNotTheEnvironment) {
  MessageQueue window;
  setenv("SHOWCAST_SCREEN", "wayland", 1);
  ASSERT_EQ(SetScreenHook(&window, kDrawMessage, "virtual:demo"), 0);
  const ScreenImage before = Blank(8, 4);
  ScreenImage after = before;
  after.pixels[2 * 8] = 0xFFFFFF;
  EXPECT_EQ(PostVirtualFrameChange(before.pixels.data(), after.pixels.data(), 8, 4), 1u);
  EXPECT_EQ(Drain(window).size(), 1u);
  EXPECT_EQ(UnSetHook(&window), 0);
  setenv("SHOWCAST_SCREEN", "virtual:demo", 1);
  EXPECT_NE(SetScreenHook(&window, kDrawMessage, "wayland"), 0);
  EXPECT_NE(UnSetHook(&window), 0);
  unsetenv("SHOWCAST_SCREEN");
}

}  // namespace
}  // namespace showcast::hooks

namespace showcast::hooks {
namespace {

using namespace std::chrono_literals;

// libProjector as the program loads it, beside this binary's linked libHooks, so the live
// screen's notices travel the same way between the two libraries as they do in the program.
class LiveScreenNotices : public ::testing::Test {
 protected:
  void SetUp() override {
    library_ = dlopen(PROJECTOR_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
    initialize_ = reinterpret_cast<int (*)()>(dlsym(library_, "Initialize"));
    close_ = reinterpret_cast<void (*)()>(dlsym(library_, "Close"));
    ASSERT_NE(initialize_, nullptr);
    ASSERT_NE(close_, nullptr);
    setenv("SHOWCAST_SCREEN", kScreen, 1);
  }
  // Close comes first so that painting has stopped before the hook goes and before dlclose unmaps
  // the code that paints. The pointers are null if SetUp stopped early, and then nothing is hooked
  // either, so the result of UnSetHook is not checked. close_ may run a second time here, after a
  // test that called it.
  void TearDown() override {
    if (close_ != nullptr) close_();
    UnSetHook(&window_);
    unsetenv("SHOWCAST_SCREEN");
    if (library_ != nullptr) dlclose(library_);
  }

  // The next `count` drawing notices, each waited for at most 5 s.
  std::vector<SignedRows> TakeNotices(std::size_t count) {
    std::vector<SignedRows> rows;
    while (rows.size() < count) {
      // A timeout ends the wait with fewer rows than asked for, so callers compare the size or the
      // contents.
      const auto message = window_.Take(5000ms);
      if (!message) break;
      EXPECT_EQ(message->number, kDrawMessage);
      rows.push_back(ReadRows(message->wParam, message->lParam));
    }
    return rows;
  }

  // The bands frames 1.. change, in order, as the live screen should report them.
  static std::vector<SignedRows> ExpectedNotices(std::size_t count) {
    // Same scene and size as kScreen but without live, so each Capture steps it by one frame and
    // the expected bands do not depend on time.
    auto reference = projector::MakeCaptureBackend("virtual:typing@640x480").backend;
    std::string error;
    EXPECT_TRUE(reference->Open(error)) << error;
    std::vector<std::uint8_t> out(PROJECTOR_OUTPUT_BYTES);
    const auto next = [&] {
      EXPECT_EQ(reference->Capture({0, 0, 640, 480}, 16, true, out).status,
                projector::CaptureStatus::Ok);
      // The lambda returns a copy, so previous keeps its picture when the next Capture replaces
      // the last frame.
      return reference->LastFrame();
    };
    std::vector<SignedRows> expected;
    projector::ScreenImage previous = next();
    while (expected.size() < count) {
      const projector::ScreenImage current = next();
      for (const RowBand band : ChangedRowBands(previous, current))
        expected.push_back({band.topRow, band.bottomRow});
      previous = current;
    }
    // One frame may add several bands and overshoot count.
    expected.resize(count);
    return expected;
  }

  static constexpr const char* kScreen = "virtual:typing@640x480,live=5";
  MessageQueue window_;
  void* library_ = nullptr;
  int (*initialize_)() = nullptr;
  void (*close_)() = nullptr;
};

TEST_F(LiveScreenNotices, EachPaintedFramePostsExactlyTheTypedLinesChangedRows) {
  // Hooked before the screen starts, so that the first change is not missed and the list lines up
  // with ExpectedNotices from its first entry.
  ASSERT_EQ(SetHook(&window_, kDrawMessage, 0, 0), 0);
  ASSERT_EQ(initialize_(), 0);
  constexpr std::size_t kNotices = 12;
  const std::vector<SignedRows> notices = TakeNotices(kNotices);
  EXPECT_EQ(notices, ExpectedNotices(kNotices));
  // The typing scene's slide has three bullets, and the typed line is the one below them.
  const projector::SlideLayout layout = projector::LayoutSlide(640, 480);
  const std::int32_t lineTop = projector::BulletTopPx(layout, 3);
  for (const SignedRows& rows : notices) {
    EXPECT_GE(rows.topRow, lineTop - layout.textScale);
    EXPECT_LE(rows.bottomRow, lineTop + layout.linePitchPx);
  }
}

TEST_F(LiveScreenNotices, NothingIsPostedWithoutAHookOrAfterClose) {
  ASSERT_EQ(SetHook(&window_, kDrawMessage, 0, 0), 0);
  ASSERT_EQ(initialize_(), 0);
  ASSERT_EQ(TakeNotices(1).size(), 1u);
  ASSERT_EQ(UnSetHook(&window_), 0);
  // Notices posted before the unhook may still be queued; clearing them means whatever is found
  // later was posted afterwards.
  while (window_.TryTake()) {
  }
  // Twenty frame intervals with the screen painting and nobody hooked.
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(window_.TryTake().has_value()) << "a notice after UnSetHook";

  ASSERT_EQ(SetHook(&window_, kDrawMessage, 0, 0), 0);
  ASSERT_EQ(TakeNotices(1).size(), 1u) << "hooking again resumes the notices";
  // The window is still hooked at this point, so the silence that follows is due to Close alone.
  close_();
  while (window_.TryTake()) {
  }
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(window_.TryTake().has_value()) << "a notice after Close";
}

}  // namespace
}  // namespace showcast::hooks
