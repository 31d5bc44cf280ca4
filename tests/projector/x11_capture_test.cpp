// The X11 backend against a real X server: an Xvfb started by the test on a free display.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "outside/projector/pixel_convert.h"
#include "outside/projector/x11_backend.h"

// Handed to posix_spawn so that the server inherits the environment of the test.
extern char** environ;

namespace showcast::projector {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint32_t kWidth = 1024;
constexpr std::uint32_t kHeight = 768;

std::optional<std::string> FindXvfb() {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  // The condition includes dirs.size() so that an empty last entry is still tried; it yields the
  // relative path Xvfb, meaning the current directory. With "/a:/b" the starts are 0 and 3, and
  // the next one, 6, lies past the length of 5 and ends the loop.
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::filesystem::path candidate =
        std::filesystem::path(dirs.substr(start, end - start)) / "Xvfb";
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  return std::nullopt;
}

// An Xvfb process owned by the test, stopped when this goes out of scope.
class Xvfb {
 public:
  ~Xvfb() { Stop(); }

  // Starts a 1024x768x24 server on the first free display from 90 up; false if none came up.
  // Without -noreset the server wipes the screen whenever its last client leaves.
  bool Start(const std::string& binary) {
    // The first number tried depends on the process id, between 90 and 139, so test processes
    // running side by side rarely compete for one display.
    for (int display = 90 + getpid() % 50; display < 190; ++display) {
      // A socket or a lock file marks the display as taken. Another server can still claim it
      // after this check; the spawned one then exits and the loop moves on to the next number.
      if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(display)) ||
          std::filesystem::exists("/tmp/.X" + std::to_string(display) + "-lock")) {
        continue;
      }
      name_ = ":" + std::to_string(display);
      std::vector<std::string> args{binary,        name_,       "-screen", "0",
                                    "1024x768x24", "-nolisten", "tcp",     "-noreset"};
      std::vector<char*> argv;
      // The pointers refer to the strings in args, so args must not change or go away before the
      // spawn.
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      if (posix_spawn(&pid_, binary.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        // A failed spawn has nothing to do with the display number, so trying further ones would
        // not help.
        return false;
      }
      if (WaitUntilReady()) return true;
      // Ends a server that runs but never answered. If it had already exited, pid_ is 0 and this
      // does nothing.
      Stop();
    }
    return false;
  }

  // Terminates the server and reaps it, killing it if it lingers.
  void Stop() {
    // Needed because kill with 0 signals the whole process group of the test. It also makes a
    // second call harmless, as when a test stops the server and the destructor follows.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
      // With WNOHANG this returns 0 while the server is still running. It gets 100 tries, 50 ms
      // apart, so about five seconds before SIGKILL.
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = 0;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid_, SIGKILL);
    // Blocks until the killed process is reaped, so no zombie remains and the process id is
    // finished with.
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

  const std::string& Name() const { return name_; }

 private:
  bool WaitUntilReady() {
    for (int attempt = 0; attempt < 200; ++attempt) {
      // Notices a server that died at startup without waiting for the timeout. The call has reaped
      // it, so pid_ is cleared to keep Stop from signalling an id that may since belong to another
      // process.
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = 0;
        return false;
      }
      xcb_connection_t* c = xcb_connect(name_.c_str(), nullptr);
      const bool up = xcb_connection_has_error(c) == 0;
      // xcb_connect returns a connection object even on failure, and that object must be released
      // as well.
      xcb_disconnect(c);
      if (up) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  pid_t pid_ = 0;
  std::string name_;
};

// A pattern in which neighbouring pixels differ in every channel.
std::uint32_t PatternAt(std::uint32_t x, std::uint32_t y) {
  // Each channel is cut to one byte. At (8, 1) red is 57, green is 5 + 1 = 6 and blue is 8 ^ 3 =
  // 11. The value depends only on the position, so the drawn and the expected image can be built
  // independently.
  return PackRgb((x * 7 + y) & 0xFF, (y * 5 + (x >> 3)) & 0xFF, (x ^ (y * 3)) & 0xFF);
}

ScreenImage Pattern() {
  ScreenImage screen;
  screen.Resize(kWidth, kHeight);
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) screen.pixels[y * kWidth + x] = PatternAt(x, y);
  }
  return screen;
}

// Puts `screen` onto the root window in bands small enough for any request size limit.
bool Draw(const std::string& display, const ScreenImage& screen) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(c) != 0) return false;
  xcb_screen_t* root = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, root->root, 0, nullptr);
  // A band of 16 rows is 1024 * 16 * 4 = 65536 bytes. Each pass copies a full band, so the screen
  // height must be a multiple of 16; 768 gives 48 bands.
  constexpr std::uint32_t kBandRows = 16;
  for (std::uint32_t top = 0; top < screen.heightPx; top += kBandRows) {
    // The top byte is set to prove it is ignored on the way back.
    std::vector<std::uint32_t> band(screen.pixels.begin() + top * screen.widthPx,
                                    screen.pixels.begin() + (top + kBandRows) * screen.widthPx);
    for (std::uint32_t& p : band) p |= 0xFF000000u;
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root->root, gc,
                  static_cast<std::uint16_t>(screen.widthPx), kBandRows, 0,
                  static_cast<std::int16_t>(top), 0, 24,
                  static_cast<std::uint32_t>(band.size() * 4),
                  reinterpret_cast<const std::uint8_t*>(band.data()));
  }
  // A round trip makes sure the server has drawn everything before anyone grabs.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  // Read before disconnecting, because that frees the connection.
  const bool ok = xcb_connection_has_error(c) == 0;
  xcb_disconnect(c);
  return ok;
}

class X11Capture : public testing::TestWithParam<bool> {
 protected:
  static void SetUpTestSuite() {
    binary_ = FindXvfb();
    if (!binary_) return;
    server_ = new Xvfb;
    // Drawing is tried only once the server is up. Draw closes its connection at the end, so the
    // pattern survives for the tests only because of -noreset.
    serverUp_ = server_->Start(*binary_) && Draw(server_->Name(), Pattern());
  }

  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    // A missing Xvfb skips the test, while one that is installed but does not start, or could not
    // be drawn on, is a failure.
    if (!binary_) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(serverUp_) << "Xvfb did not start";
  }

  // Shared by both parameter values, so one server and one drawing serve all tests of the suite.
  static inline std::optional<std::string> binary_;
  static inline Xvfb* server_ = nullptr;
  static inline bool serverUp_ = false;
};

TEST_P(X11Capture, GrabsThePixelsOnTheScreenExactly) {
  const bool useShm = GetParam();
  X11Backend backend(server_->Name(), useShm);
  std::string error;
  ASSERT_TRUE(backend.Open(error)) << error;
  // Catches a silent fallback: a backend asked for shared memory that switched to GetImage would
  // still deliver correct pixels.
  EXPECT_EQ(backend.UsingShm(), useShm) << backend.Describe();
  EXPECT_NE(backend.Describe().find(useShm ? "via MIT-SHM" : "via GetImage"), std::string::npos);
  ASSERT_EQ(backend.WidthPx(), kWidth);
  ASSERT_EQ(backend.HeightPx(), kHeight);
  const ScreenImage expectedScreen = Pattern();
  // The whole screen, a single full-width row, and a rectangle that touches no edge and has odd
  // offsets.
  const protocol::FrameRect rects[] = {{0, 0, 1024, 768}, {0, 300, 1024, 301}, {13, 7, 500, 333}};
  for (const protocol::FrameRect& rect : rects) {
    for (const std::uint8_t colourCode : {std::uint8_t{16}, std::uint8_t{8}, std::uint8_t{4}}) {
      SCOPED_TRACE("colour code " + std::to_string(colourCode) + " rect " +
                   std::to_string(rect.left) + "," + std::to_string(rect.top));
      // The expectation runs through the same converter on the known pattern, so a mismatch points
      // at the grab rather than at the colour conversion.
      Bytes expected(protocol::RawPictureBytes(colourCode, rect, true));
      WriteStreamPicture(expectedScreen, rect, colourCode, true, expected);
      // One byte more than the picture needs; it must keep its 0x5A, which shows that the capture
      // stops at the end.
      Bytes got(expected.size() + 1, 0x5A);
      const CaptureOutcome outcome = backend.Capture(rect, colourCode, true, got);
      ASSERT_EQ(outcome.status, CaptureStatus::Ok);
      ASSERT_EQ(outcome.bytesWritten, expected.size());
      EXPECT_EQ(got.back(), 0x5A);
      got.pop_back();
      const auto mismatch = std::mismatch(got.begin(), got.end(), expected.begin());
      // The message is evaluated only when the check fails, so the iterators are not dereferenced
      // at the end of the buffers.
      EXPECT_TRUE(mismatch.first == got.end())
          << "first difference at byte " << (mismatch.first - got.begin()) << ": got "
          << int{*mismatch.first} << ", expected " << int{*mismatch.second};
    }
  }
  // After whole-screen captures the last frame is the screen itself.
  Bytes out(kWidth * kHeight * 3);
  // The loop ended with a partial rectangle, so the whole screen is captured again before looking
  // at the last frame.
  ASSERT_EQ(backend.Capture({0, 0, 1024, 768}, 16, true, out).status, CaptureStatus::Ok);
  EXPECT_TRUE(backend.LastFrame() == expectedScreen);
}

TEST_P(X11Capture, RefusesRectanglesOffTheScreenAndSmallBuffers) {
  X11Backend backend(server_->Name(), GetParam());
  std::string error;
  ASSERT_TRUE(backend.Open(error)) << error;
  Bytes out(kWidth * kHeight * 3);
  // One column too wide, then one row too tall, then left beyond right, and then a colour code
  // with no picture format. These must give Failed and not Ended, which is kept for a screen that
  // has gone.
  EXPECT_EQ(backend.Capture({0, 0, 1025, 768}, 16, true, out).status, CaptureStatus::Failed);
  EXPECT_EQ(backend.Capture({0, 0, 1024, 769}, 16, true, out).status, CaptureStatus::Failed);
  EXPECT_EQ(backend.Capture({5, 0, 4, 768}, 16, true, out).status, CaptureStatus::Failed);
  EXPECT_EQ(backend.Capture({0, 0, 1024, 768}, 32, true, out).status, CaptureStatus::Failed);
  EXPECT_EQ(
      backend.Capture({0, 0, 1024, 768}, 16, true, std::span(out).first(out.size() - 1)).status,
      CaptureStatus::Failed);
  // The same backend must still work after the refusals, using the buffer that was one byte too
  // short a moment ago.
  EXPECT_EQ(backend.Capture({0, 0, 1024, 768}, 16, true, out).status, CaptureStatus::Ok);
}

INSTANTIATE_TEST_SUITE_P(ShmAndPlain, X11Capture, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& param) {
                           return std::string(param.param ? "Shm" : "GetImage");
                         });

TEST(X11CaptureEnvironment, NoShmVariableSelectsGetImage) {
  const auto binary = FindXvfb();
  if (!binary) GTEST_SKIP() << "Xvfb is not installed";
  Xvfb server;
  ASSERT_TRUE(server.Start(*binary));
  // The factory is given only the backend's name, so the display has to reach it through the
  // environment.
  setenv("DISPLAY", server.Name().c_str(), 1);
  // The value counts, not the mere presence of the variable: "1" turns shared memory off and "0"
  // leaves it on.
  for (const char* noShm : {"1", "0"}) {
    setenv("SHOWCAST_X11_NO_SHM", noShm, 1);
    auto backend = MakeCaptureBackend("x11").backend;
    std::string error;
    ASSERT_TRUE(backend->Open(error)) << error;
    EXPECT_EQ(backend->Describe().find("via MIT-SHM") != std::string::npos,
              std::string(noShm) == "0")
        << backend->Describe();
  }
  // The environment belongs to the whole process, so the variables are removed before other tests
  // run.
  unsetenv("SHOWCAST_X11_NO_SHM");
  unsetenv("DISPLAY");
}

// A server that goes away must stop the capture loop rather than make it retry for ever.
TEST(X11CaptureEnvironment, ServerGoneSaysTheScreenHasEnded) {
  const auto binary = FindXvfb();
  if (!binary) GTEST_SKIP() << "Xvfb is not installed";
  for (const bool useShm : {true, false}) {
    // A new server for each mode, since the test ends the previous one. It is declared before the
    // backend and therefore outlives it.
    Xvfb server;
    ASSERT_TRUE(server.Start(*binary));
    X11Backend backend(server.Name(), useShm);
    std::string error;
    ASSERT_TRUE(backend.Open(error)) << error;
    Bytes out(kWidth * kHeight * 2);
    // Shows that the connection worked, so the later result can only come from stopping the
    // server.
    ASSERT_EQ(backend.Capture({0, 0, 1024, 768}, 8, true, out).status, CaptureStatus::Ok);
    server.Stop();
    EXPECT_EQ(backend.Capture({0, 0, 1024, 768}, 8, true, out).status, CaptureStatus::Ended);
    // Asked twice because the state must last: a later call may not turn into Failed or try to
    // start over.
    EXPECT_EQ(backend.Capture({0, 0, 1024, 768}, 8, true, out).status, CaptureStatus::Ended);
  }
}

}  // namespace
}  // namespace showcast::projector
