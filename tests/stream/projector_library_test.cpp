// The capture library as the client loads it by file name: a screen the program names reaches
// the library itself, so the environment the library would otherwise read has no say.
#include "showcast/stream/projector_library.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "outside/projector/projector_api.h"

namespace showcast::stream {
namespace {

// Captures a full 24-bit picture of widthPx x heightPx; the library's result.
int CaptureWhole(ProjectorLibrary& library, int widthPx, int heightPx) {
  std::vector<std::uint8_t> out(PROJECTOR_OUTPUT_BYTES);
  std::uint32_t length = 16;
  return library.GetScreenPixel(0, 0, 0, widthPx, heightPx, &length, out.data(), 0);
}

TEST(ProjectorLibrary, ANamedScreenIsOpenedOnEveryInitializeWhateverTheEnvironmentSays) {
  setenv("SHOWCAST_SCREEN", "virtual:static@1024x768", 1);
  struct Case {
    const char* named;  // null: the environment's screen
    int widthPx;
    int heightPx;
  };
  const Case cases[] = {{nullptr, 1024, 768}, {"virtual:static@640x480", 640, 480}};
  for (const Case& c : cases) {
    ProjectorLibrary library;
    ASSERT_EQ(library.Load(PROJECTOR_LIBRARY_PATH), "");
    if (c.named != nullptr) library.CaptureScreen(c.named);
    // The pipeline initialises again after a failed capture: the named screen stays.
    for (int round = 0; round < 2; ++round) {
      ASSERT_EQ(library.Initialize(), 0) << round;
      EXPECT_EQ(CaptureWhole(library, c.widthPx, c.heightPx), kCaptureOk) << round;
      EXPECT_EQ(CaptureWhole(library, c.widthPx + 1, c.heightPx), kCaptureFailed) << round;
      library.Close();
    }
  }
  ProjectorLibrary library;
  ASSERT_EQ(library.Load(PROJECTOR_LIBRARY_PATH), "");
  library.CaptureScreen("vnc:1");
  EXPECT_NE(library.Initialize(), 0);
  unsetenv("SHOWCAST_SCREEN");
}

}  // namespace
}  // namespace showcast::stream
