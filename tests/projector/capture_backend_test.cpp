/*
 * Checks the screen sources behind CaptureBackend: virtual scenes that step once per capture, live
 * scenes that paint on their own clock, and folders of PNG slides. A test usually makes a backend
 * from a screen name, opens it, takes pictures through CaptureWhole and compares them with what
 * LastFrame returns. The live tests first record the scene from a screen without live, then hold
 * both the captures and the frames reported to a FrameListener against that record. Open has to
 * succeed before the first capture, and a listener has to outlive the backend that calls it.
 */
#include "outside/projector/capture_backend.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "outside/projector/pixel_convert.h"
#include "outside/projector/slides_backend.h"
#include "outside/projector/virtual_backend.h"

namespace showcast::projector {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Captures the full screen into a buffer sized for a full picture, then cuts it to the bytes
// written. A capture that writes nothing therefore gives an empty result. A wrong status is
// recorded without stopping the caller.
Bytes CaptureWhole(CaptureBackend& backend, std::uint8_t colourCode, CaptureStatus expected) {
  const protocol::FrameRect rect{0, 0, static_cast<std::uint16_t>(backend.WidthPx()),
                                 static_cast<std::uint16_t>(backend.HeightPx())};
  Bytes out(protocol::RawPictureBytes(colourCode, rect, true));
  const CaptureOutcome outcome = backend.Capture(rect, colourCode, true, out);
  EXPECT_EQ(outcome.status, expected);
  out.resize(outcome.bytesWritten);
  return out;
}

struct SpecCase {
  const char* screenName;
  const char* scene;
  std::uint32_t widthPx;
  std::uint32_t heightPx;
  // Zero stands for no limit given.
  std::uint32_t frameLimit;
  // Zero stands for a screen without live, which is why live=0 is refused as input below.
  std::uint32_t liveIntervalMs;
};

TEST(ParseVirtualScreen, ReadsSceneSizeFrameLimitAndLiveInterval) {
  // A name without a size gets 1024 x 768, and the two options may come in either order. The
  // values 1 and 65535 for a side and 1 and 60000 for live sit at the ends of the accepted ranges.
  const SpecCase cases[] = {{"demo", "demo", 1024, 768, 0, 0},
                            {"typing@800x600", "typing", 800, 600, 0, 0},
                            {"video,frames=9", "video", 1024, 768, 9, 0},
                            {"moving@1x65535,frames=1", "moving", 1, 65535, 1, 0},
                            {"typing,live=40", "typing", 1024, 768, 0, 40},
                            {"static@64x48,live=60000,frames=3", "static", 64, 48, 3, 60000},
                            {"video,frames=2,live=1", "video", 1024, 768, 2, 1}};
  for (const SpecCase& c : cases) {
    const auto screenName = ParseVirtualScreen(c.screenName);
    // This must be a fatal assertion, because the lines after it dereference the optional.
    ASSERT_TRUE(screenName.has_value()) << c.screenName;
    EXPECT_EQ(screenName->scene, c.scene);
    EXPECT_EQ(screenName->widthPx, c.widthPx) << c.screenName;
    EXPECT_EQ(screenName->heightPx, c.heightPx) << c.screenName;
    EXPECT_EQ(screenName->frameLimit, c.frameLimit) << c.screenName;
    EXPECT_EQ(screenName->liveIntervalMs, c.liveIntervalMs) << c.screenName;
  }
  // Many of these miss a valid name by one step: 65536 is one above the largest width, 60001 one
  // above the longest interval, and a repeated option or a trailing comma spoils an otherwise good
  // name.
  for (const char* bad :
       {"", "Demo", "demo@", "demo@800", "demo@800x", "demo@65536x10", "demo@-1x10",
        "demo,frames=", "demo,frames=x", "demo@800x600x2", "demo,", "demo,live=", "demo,live=0",
        "demo,live=60001", "demo,live=5,live=5", "demo,frames=2,frames=3", "demo,live=5,",
        "demo,live=5,speed=2", "demo,live=-5"}) {
    EXPECT_FALSE(ParseVirtualScreen(bad).has_value()) << bad;
  }
}

// Capture n shows frame n of the scene, so a run of captures replays exactly.
TEST(VirtualBackend, EachCaptureShowsTheNextFrame) {
  auto choice = MakeCaptureBackend("virtual:typing@320x240");
  ASSERT_TRUE(choice.backend) << choice.error;
  std::string error;
  ASSERT_TRUE(choice.backend->Open(error)) << error;
  // A second backend with the same name keeps its own frame count, so both show the same frame
  // only while they are captured equally often.
  auto replay = MakeCaptureBackend("virtual:typing@320x240").backend;
  ASSERT_TRUE(replay->Open(error));
  ScreenImage previous;
  for (std::uint32_t frame = 0; frame < 5; ++frame) {
    const Bytes picture = CaptureWhole(*choice.backend, 16, CaptureStatus::Ok);
    EXPECT_EQ(picture, CaptureWhole(*replay, 16, CaptureStatus::Ok));
    const ScreenImage& shown = choice.backend->LastFrame();
    EXPECT_NE(shown, previous) << "frame " << frame << " repeats the one before";
    Bytes expected(picture.size());
    // Converting LastFrame again and getting the same bytes shows that it is the very frame the
    // capture used.
    WriteStreamPicture(shown, {0, 0, 320, 240}, 16, true, expected);
    EXPECT_EQ(picture, expected);
    // shown is a reference into the backend, so the frame has to be copied before the next capture
    // replaces it.
    previous = shown;
  }
}

TEST(VirtualBackend, EndReportsTheScreenGone) {
  VirtualBackend backend(*ParseVirtualScreen("static@64x48"));
  std::string error;
  ASSERT_TRUE(backend.Open(error));
  CaptureWhole(backend, 4, CaptureStatus::Ok);
  backend.End();
  // After End the status is Ended and no bytes are written, so the picture comes back empty.
  EXPECT_TRUE(CaptureWhole(backend, 4, CaptureStatus::Ended).empty());
}

// The frames a scene shows, taken one per capture from a screen without live, as a reference.
std::vector<ScreenImage> ReferenceFrames(const std::string& screenName, std::uint32_t count) {
  // Frame n of the result is the scene's frame n only because each capture moves this screen on by
  // one. The name must therefore not contain live, nor a frame limit below count.
  auto backend = MakeCaptureBackend(screenName).backend;
  std::string error;
  EXPECT_TRUE(backend->Open(error)) << error;
  std::vector<ScreenImage> frames;
  for (std::uint32_t frame = 0; frame < count; ++frame) {
    CaptureWhole(*backend, 16, CaptureStatus::Ok);
    frames.push_back(backend->LastFrame());
  }
  return frames;
}

// Hears a live screen's frames and checks each pair it is handed against the reference.
class FrameListener {
 public:
  explicit FrameListener(std::vector<ScreenImage> reference) : reference_(std::move(reference)) {}

  // The returned function keeps a pointer to this listener. The tests declare the listener before
  // the backend, so the backend is destroyed first and cannot call into a dead object.
  FrameChangeSink Sink() {
    return [this](const ScreenImage& previousFrame, const ScreenImage& currentFrame) {
      std::lock_guard lock(mutex_);
      // The opening frame is not reported, so the first call makes frames_ 1 and must carry
      // reference_[0] and reference_[1]. The size test comes first to keep the index in range, and
      // a frame beyond the reference counts as a mismatch.
      ++frames_;
      if (frames_ >= reference_.size() || previousFrame != reference_[frames_ - 1] ||
          currentFrame != reference_[frames_]) {
        ++mismatches_;
      }
      heard_.notify_all();
    };
  }
  // Waits up to 10 s for `count` frames after the first; false if they did not come.
  bool WaitForFrames(std::size_t count) {
    std::unique_lock lock(mutex_);
    // The condition is tested under the lock before any waiting, so frames that arrived earlier
    // count and no wake-up is lost.
    return heard_.wait_for(lock, std::chrono::seconds(10), [&] { return frames_ >= count; });
  }
  std::size_t Frames() {
    std::lock_guard lock(mutex_);
    return frames_;
  }
  std::size_t Mismatches() {
    std::lock_guard lock(mutex_);
    return mismatches_;
  }

 private:
  const std::vector<ScreenImage> reference_;
  // Guards both counters, which the painting side changes while the test thread reads them.
  std::mutex mutex_;
  std::condition_variable heard_;
  std::size_t frames_ = 0;
  std::size_t mismatches_ = 0;
};

// A live screen moves on without being captured, tells its listener every frame in order, and
// each capture converts one whole frame, never older than the last capture's, which LastFrame
// returns. With a frame limit it goes still on the last frame rather than ending.
TEST(LiveVirtualBackend, PaintsOnItsOwnClockAndCapturesTakeWholeFrames) {
  // The forty frames are numbered 0 to 39, which makes 39 changes. The frames=40 in the screen
  // name below has to agree with this value.
  constexpr std::uint32_t kFrames = 40;
  const std::vector<ScreenImage> reference = ReferenceFrames("virtual:video@160x120", kFrames);
  FrameListener listener(reference);
  auto backend =
      MakeCaptureBackend("virtual:video@160x120,frames=40,live=2", listener.Sink()).backend;
  std::string error;
  ASSERT_TRUE(backend->Open(error)) << error;
  ASSERT_TRUE(listener.WaitForFrames(5)) << "no frames painted without captures";

  // Index of the newest reference frame captured so far. The search starts there, so after frame
  // 12 a capture may show 12 again or anything later, while frame 11 or a mixture of two frames is
  // not found.
  std::size_t seen = 0;
  // Bounds the loop, so a screen that stops painting fails the test instead of hanging it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (seen + 1 < kFrames && std::chrono::steady_clock::now() < deadline) {
    const Bytes picture = CaptureWhole(*backend, 16, CaptureStatus::Ok);
    const ScreenImage& shown = backend->LastFrame();
    Bytes expected(picture.size());
    WriteStreamPicture(shown, {0, 0, 160, 120}, 16, true, expected);
    ASSERT_EQ(picture, expected) << "LastFrame is not the frame converted";
    const auto match =
        std::find(reference.begin() + static_cast<std::ptrdiff_t>(seen), reference.end(), shown);
    ASSERT_NE(match, reference.end()) << "a capture saw a torn or earlier frame after " << seen;
    seen = static_cast<std::size_t>(match - reference.begin());
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(seen + 1, kFrames) << "the captures never reached the last frame";
  EXPECT_EQ(listener.Frames(), kFrames - 1);
  EXPECT_EQ(listener.Mismatches(), 0u);
  // The scene is over by now, yet the capture must still report Ok and show the last frame.
  CaptureWhole(*backend, 16, CaptureStatus::Ok);
  EXPECT_EQ(backend->LastFrame(), reference.back());
}

// A frame interval far longer than the test must not hold up End or the backend's destruction.
TEST(LiveVirtualBackend, EndStopsTheScreenWithoutWaitingOutTheInterval) {
  FrameListener listener(ReferenceFrames("virtual:typing@64x48", 2));
  const auto started = std::chrono::steady_clock::now();
  {
    // The inner scope puts the backend's destruction inside the measured time. Waiting out even
    // one interval would take 60 s, twice the 30 s allowed below.
    VirtualBackend backend(*ParseVirtualScreen("typing@64x48,live=60000"), listener.Sink());
    std::string error;
    ASSERT_TRUE(backend.Open(error)) << error;
    CaptureWhole(backend, 8, CaptureStatus::Ok);
    backend.End();
    EXPECT_TRUE(CaptureWhole(backend, 8, CaptureStatus::Ended).empty());
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  // No interval has passed, so no change was reported. The capture did not push the live screen on
  // either.
  EXPECT_EQ(listener.Frames(), 0u);
}

// A folder for one test, deleted with the object. The process id and the test name keep test
// processes running side by side apart. It can be made only while a test runs, because the name
// comes from current_test_info.
class TempFolder {
 public:
  TempFolder()
      : path_(std::filesystem::temp_directory_path() /
              ("projector-slides-" + std::to_string(getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name())) {
    // Clears what an interrupted run with the same process id may have left, since stray PNG files
    // would count as slides.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Writes a PNG of a single colour, with rgb packed as 0xRRGGBB and split into three bytes per
// pixel.
void WritePng(const std::filesystem::path& path, std::uint32_t widthPx, std::uint32_t heightPx,
              std::uint32_t rgb) {
  png_image image;
  // libpng's simplified interface requires the structure to be zeroed and its version set before
  // use.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = widthPx;
  image.height = heightPx;
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> pixels;
  for (std::uint32_t i = 0; i < widthPx * heightPx; ++i) {
    pixels.insert(pixels.end(),
                  {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                   static_cast<std::uint8_t>(rgb)});
  }
  // The second zero leaves the row stride to libpng, which then takes the rows as tightly packed.
  ASSERT_NE(png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr), 0)
      << image.message;
}

// Which colour sits at the centre and whether the given points are the black bars.
void ExpectFitted(const ScreenImage& screen, std::uint32_t rgb,
                  std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> barPoints) {
  EXPECT_EQ(screen.At(screen.widthPx / 2, screen.heightPx / 2), rgb);
  for (const auto& [x, y] : barPoints) EXPECT_EQ(screen.At(x, y), 0u) << x << "," << y;
}

TEST(SlidesBackend, ShowsSlidesInNameOrderFittedAndAdvancesEveryTwentyCaptures) {
  TempFolder folder;
  // The slide that comes second by name is written first, so showing files in the order of their
  // creation would fail.
  WritePng(folder.Path() / "b-wide.png", 200, 100,
           0xFF0000);  // 400x200 on 400x300: bars above and below
  WritePng(folder.Path() / "a-square.png", 50, 50, 0x0000FF);  // 300x300: bars left and right
  std::ofstream(folder.Path() / "notes.txt") << "not a slide";
  auto backend = MakeCaptureBackend("slides:" + folder.Path().string() + "@400x300").backend;
  ASSERT_TRUE(backend);
  std::string error;
  ASSERT_TRUE(backend->Open(error)) << error;
  ASSERT_EQ(backend->WidthPx(), 400u);
  // This runs through both slides and one capture further, where the first slide has to come round
  // again.
  for (std::uint32_t capture = 0; capture < 2 * kCapturesPerSlide + 1; ++capture) {
    CaptureWhole(*backend, 16, CaptureStatus::Ok);
    const ScreenImage& shown = backend->LastFrame();
    if (capture / kCapturesPerSlide % 2 == 0) {
      SCOPED_TRACE("square slide at capture " + std::to_string(capture));
      // The 50 x 50 slide grows six times to 300 x 300 and leaves (400 - 300) / 2 = 50 columns on
      // each side. Columns 50 to 349 are picture, and 49 and 350 are already bar.
      ExpectFitted(shown, 0x0000FF, {{0, 150}, {49, 150}, {350, 150}, {399, 299}});
      EXPECT_EQ(shown.At(50, 0), 0x0000FFu);
      EXPECT_EQ(shown.At(349, 299), 0x0000FFu);
    } else {
      SCOPED_TRACE("wide slide at capture " + std::to_string(capture));
      // The 200 x 100 slide doubles to 400 x 200 and leaves 50 rows above and below, so rows 50 to
      // 249 are picture.
      ExpectFitted(shown, 0xFF0000, {{200, 0}, {200, 49}, {200, 250}, {399, 299}});
      EXPECT_EQ(shown.At(0, 50), 0xFF0000u);
      EXPECT_EQ(shown.At(399, 249), 0xFF0000u);
    }
  }
}

TEST(SlidesBackend, RefusesFoldersWithoutReadableSlides) {
  TempFolder folder;
  std::string error;
  EXPECT_FALSE(MakeCaptureBackend("slides:" + folder.Path().string()).backend->Open(error));
  EXPECT_NE(error.find("no PNG"), std::string::npos) << error;
  // One good slide does not make up for a damaged one: Open must fail and name the file at fault.
  WritePng(folder.Path() / "1.png", 8, 8, 0x00FF00);
  std::ofstream(folder.Path() / "2.png") << "truncated";
  // Without this the message from the first failure could still be there to be searched.
  error.clear();
  EXPECT_FALSE(MakeCaptureBackend("slides:" + folder.Path().string()).backend->Open(error));
  EXPECT_NE(error.find("2.png"), std::string::npos) << error;
}

}  // namespace
}  // namespace showcast::projector
