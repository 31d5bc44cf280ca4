// The C entry points exactly as the sender reaches them: through dlopen of the built library.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "outside/projector/pixel_convert.h"
#include "outside/projector/projector_api.h"
#include "outside/projector/virtual_backend.h"
#include "protocol/bitmap_block.h"

namespace showcast::projector {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Pointers to the library's exported functions. They stay null until Resolve fills them, which is
// how TearDown knows what it may call after a load that failed partway.
struct Library {
  void* handle = nullptr;
  int (*initialize)() = nullptr;
  int (*getScreenPixel)(int, int, int, int, int, std::uint32_t*, std::uint8_t*, int) = nullptr;
  void (*close)() = nullptr;
  int (*bmpRect)() = nullptr;
  int (*initializeScreen)(const char*) = nullptr;
};

// The ASSERT returns from this helper only, so SetUp carries on to the next name and one run
// reports every missing export. The fatal failure still keeps the test body from running.
template <typename F>
void Resolve(void* handle, const char* name, F& function) {
  function = reinterpret_cast<F>(dlsym(handle, name));
  ASSERT_NE(function, nullptr) << name << " is not exported";
}

// Loads the library afresh for each test and hands the test an output area filled with a sentinel,
// so any byte a capture writes, or must not write, can be told apart.
class CaptureApi : public testing::Test {
 protected:
  void SetUp() override {
    // RTLD_NOW binds the library's symbols at load, so an unresolved function fails here and not
    // in the middle of a capture. RTLD_LOCAL keeps its symbols out of the lookup for libraries
    // loaded later.
    lib_.handle = dlopen(PROJECTOR_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib_.handle, nullptr) << dlerror();
    Resolve(lib_.handle, "Initialize", lib_.initialize);
    Resolve(lib_.handle, "GetScreenPixel", lib_.getScreenPixel);
    Resolve(lib_.handle, "Close", lib_.close);
    Resolve(lib_.handle, "GetScreenPixel_BmpRect", lib_.bmpRect);
    Resolve(lib_.handle, "InitializeScreen", lib_.initializeScreen);
    out_.assign(PROJECTOR_OUTPUT_BYTES, kSentinel);
  }

  // Runs even when SetUp failed, hence the null checks. Close must come before dlclose, which can
  // unmap the code that the pointers lead to.
  void TearDown() override {
    if (lib_.close != nullptr) lib_.close();
    unsetenv("SHOWCAST_SCREEN");
    if (lib_.handle != nullptr) dlclose(lib_.handle);
  }

  // The variable stays set until TearDown, so a later bare initialize() in the same test opens the
  // same screen again.
  int InitializeWith(const char* screenName) {
    setenv("SHOWCAST_SCREEN", screenName, 1);
    return lib_.initialize();
  }

  // Captures with *length = (resolutionCode << 8) + colourCode and returns the result code.
  int Capture(int left, int top, int right, int bottom, std::uint32_t lengthIn, int incremental,
              std::uint32_t& lengthOut) {
    // The length is both input and output: the codes go in, the picture's byte count comes out. It
    // is set before the call, so after a refusal lengthOut still equals lengthIn.
    lengthOut = lengthIn;
    return lib_.getScreenPixel(0, left, top, right, bottom, &lengthOut, out_.data(), incremental);
  }

  static constexpr std::uint8_t kSentinel = 0xA5;
  Library lib_;
  Bytes out_;
};

// The library's pictures are the virtual scene's frames, one per capture, whatever the colour
// code, and the bitmap block opens only full palette pictures.
TEST_F(CaptureApi, PicturesAreTheSceneFramesInEveryColourCode) {
  ASSERT_EQ(InitializeWith("virtual:demo"), 0);
  const PresentationScript script = MakeDemoPresentation(1024, 768, kVirtualSceneSeed);
  struct Case {
    std::uint8_t colourCode;
    int incremental;
    protocol::FrameRect rect;
  };
  // Order matters: the nth case is compared with the scene's nth frame, so full, incremental and
  // partial pictures all draw on one running sequence.
  const Case cases[] = {{16, 0, {0, 0, 1024, 768}},   {8, 1, {0, 0, 1024, 768}},
                        {4, 0, {0, 0, 1024, 768}},    {4, 1, {0, 0, 1024, 768}},
                        {16, 1, {100, 50, 300, 200}}, {4, 0, {0, 700, 1024, 768}}};
  ScreenImage frame;
  std::uint32_t frameIndex = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("colour code " + std::to_string(c.colourCode) + " incremental " +
                 std::to_string(c.incremental));
    // The index moves once per case to match the single capture below. An extra capture in this
    // loop would leave every later comparison one frame off.
    script.Render(frameIndex++, frame);
    Bytes expected(protocol::RawPictureBytes(c.colourCode, c.rect, c.incremental == 0));
    ASSERT_EQ(WriteStreamPicture(frame, c.rect, c.colourCode, c.incremental == 0, expected).error,
              ConvertError::None);
    std::fill(out_.begin(), out_.end(), kSentinel);
    std::uint32_t length = 0;
    // A resolution code in the upper bits must not disturb the colour code.
    ASSERT_EQ(Capture(c.rect.left, c.rect.top, c.rect.right, c.rect.bottom,
                      (7u << 8) + c.colourCode, c.incremental, length),
              0);
    ASSERT_EQ(length, expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out_.begin()));
    EXPECT_EQ(out_[length], kSentinel) << "wrote past the picture";
    // One byte a pixel, plus the block on full pictures only: the last case is 1024 x 68, so 69632
    // bytes and the block.
    if (c.colourCode == 4) {
      const std::uint32_t pixels = c.rect.Width() * c.rect.Height();
      EXPECT_EQ(length, pixels + (c.incremental == 0 ? protocol::kBitmapBlockBytes : 0u));
    }
  }
}

TEST_F(CaptureApi, BitmapBlockDescribesTheCapturedRectangle) {
  ASSERT_EQ(InitializeWith("virtual:static@800x600"), 0);
  std::uint32_t length = 0;
  // Right and bottom are exclusive, so rows 100 to 600 give a height of 500, not the screen's 600.
  ASSERT_EQ(Capture(0, 100, 800, 600, 4, 0, length), 0);
  const protocol::BitmapBlockInfo info =
      protocol::ReadBitmapBlock(std::span(out_).first<protocol::kBitmapBlockBytes>());
  EXPECT_EQ(info.width, 800);
  EXPECT_EQ(info.height, 500);
  EXPECT_EQ(info.fileSize, 800u * 500u + protocol::kBitmapBlockBytes);
  EXPECT_EQ(length, info.fileSize);
}

struct Refusal {
  const char* name;
  int left, top, right, bottom;
  std::uint32_t lengthIn;
  int incremental;
};

// Every refused call leaves both the length and the output area as they were.
TEST_F(CaptureApi, RefusesBadArgumentsWithoutTouchingTheOutput) {
  ASSERT_EQ(InitializeWith("virtual:static"), 0);
  // The screen is 1024 x 768 and its far edges are exclusive, so 1025 and 769 are the first values
  // out of range. (1u << 8) + 32 is 288, whose low byte holds the bad colour code 32.
  const Refusal refusals[] = {
      {"right past the screen", 0, 0, 1025, 768, 16, 0},
      {"bottom past the screen", 0, 0, 1024, 769, 16, 0},
      {"negative left", -1, 0, 1024, 768, 16, 0},
      {"negative top", 0, -5, 1024, 768, 16, 0},
      {"inverted columns", 600, 0, 500, 768, 16, 0},
      {"inverted rows", 0, 700, 1024, 600, 16, 0},
      {"empty", 10, 10, 10, 20, 16, 0},
      {"colour code 0", 0, 0, 1024, 768, 0, 0},
      {"colour code 24", 0, 0, 1024, 768, 24, 0},
      {"colour code 32 with resolution", 0, 0, 1024, 768, (1u << 8) + 32, 0},
      {"incremental 2", 0, 0, 1024, 768, 16, 2},
  };
  for (const Refusal& r : refusals) {
    std::uint32_t length = 0;
    EXPECT_EQ(Capture(r.left, r.top, r.right, r.bottom, r.lengthIn, r.incremental, length), 1)
        << r.name;
    EXPECT_EQ(length, r.lengthIn) << r.name;
  }
  // Called directly because Capture always passes valid pointers.
  std::uint32_t length = 16;
  EXPECT_EQ(lib_.getScreenPixel(0, 0, 0, 1024, 768, nullptr, out_.data(), 0), 1);
  EXPECT_EQ(lib_.getScreenPixel(0, 0, 0, 1024, 768, &length, nullptr, 0), 1);
  // Nothing refills the area during the test, so this one count covers every refusal above.
  EXPECT_EQ(std::count(out_.begin(), out_.end(), kSentinel),
            std::ptrdiff_t{PROJECTOR_OUTPUT_BYTES});
}

// 1400 x 1000 at three bytes a pixel is 4.2 MB: more than the caller's area, so refused, while
// the same screen at one byte a pixel fits.
TEST_F(CaptureApi, RefusesPicturesLargerThanTheOutputArea) {
  ASSERT_EQ(InitializeWith("virtual:static@1400x1000"), 0);
  std::uint32_t length = 0;
  // The refused captures come first, while out_[0] still holds the sentinel; the one that fits
  // then overwrites it.
  EXPECT_EQ(Capture(0, 0, 1400, 1000, 16, 0, length), 1);
  EXPECT_EQ(Capture(0, 0, 1400, 1000, 8, 0, length), 1);
  EXPECT_EQ(out_[0], kSentinel);
  EXPECT_EQ(Capture(0, 0, 1400, 1000, 4, 0, length), 0);
  EXPECT_EQ(length, 1400u * 1000u + protocol::kBitmapBlockBytes);
}

TEST_F(CaptureApi, EndedScreenSaysStopAndAReopenStartsAgain) {
  ASSERT_EQ(InitializeWith("virtual:typing,frames=3"), 0);
  std::uint32_t length = 0;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Capture(0, 0, 1024, 768, 8, 1, length), 0) << i;
  EXPECT_EQ(Capture(0, 0, 1024, 768, 8, 1, length), 3);
  // Asked twice, since the end must persist and not be reported just once.
  EXPECT_EQ(Capture(0, 0, 1024, 768, 8, 1, length), 3);
  lib_.close();
  ASSERT_EQ(lib_.initialize(), 0);
  EXPECT_EQ(Capture(0, 0, 1024, 768, 8, 1, length), 0);
}

TEST_F(CaptureApi, FailsWithoutAnOpenScreen) {
  std::uint32_t length = 16;
  // In order: an unknown scene, a zero width, a missing height, no frames, an option that is not
  // accepted, an unknown kind of screen and a missing directory.
  for (const char* screenName :
       {"virtual:nothing", "virtual:demo@0x768", "virtual:demo@1024", "virtual:demo,frames=0",
        "virtual:demo,speed=2", "vnc:1", "slides:/nonexistent/showcast-slides"}) {
    EXPECT_NE(InitializeWith(screenName), 0) << screenName;
    // The rectangle is small and valid, so the refusal comes from having no open screen.
    EXPECT_EQ(Capture(0, 0, 16, 16, 16, 0, length), 1) << screenName;
  }
  // Earlier failures must not prevent a good name from opening.
  ASSERT_EQ(InitializeWith("virtual:demo@800x600"), 0);
  EXPECT_EQ(Capture(0, 0, 800, 600, 16, 0, length), 0);
  lib_.close();
  length = 16;
  EXPECT_EQ(Capture(0, 0, 800, 600, 16, 0, length), 1);
  EXPECT_EQ(lib_.bmpRect(), 1);
}

// A screen the program names itself is the one opened, whatever SHOWCAST_SCREEN says, and a
// name that names no screen fails as Initialize does.
TEST_F(CaptureApi, InitializeScreenOpensTheNamedScreenNotTheEnvironments) {
  // The two screens differ in size, so the captures show which was opened: 640 x 480 gives 921600
  // bytes, and the 1024 x 768 rectangle would succeed on the environment's screen.
  setenv("SHOWCAST_SCREEN", "virtual:static@1024x768", 1);
  ASSERT_EQ(lib_.initializeScreen("virtual:static@640x480"), 0);
  std::uint32_t length = 0;
  EXPECT_EQ(Capture(0, 0, 640, 480, 16, 0, length), 0);
  EXPECT_EQ(length, 640u * 480u * 3u);
  EXPECT_EQ(Capture(0, 0, 1024, 768, 16, 0, length), 1) << "wider than the named screen";
  // A failed open also ends the screen that was open before, as the next capture shows.
  EXPECT_NE(lib_.initializeScreen("vnc:1"), 0);
  EXPECT_EQ(Capture(0, 0, 16, 16, 16, 0, length), 1);
  // The variable still names a valid screen here, so null must fail and not fall back to it.
  EXPECT_NE(lib_.initializeScreen(nullptr), 0);
  unsetenv("SHOWCAST_SCREEN");
  ASSERT_EQ(lib_.initializeScreen("virtual:demo@800x600"), 0);
  EXPECT_EQ(Capture(0, 0, 800, 600, 8, 0, length), 0);
}

}  // namespace
}  // namespace showcast::projector
