/*
 * Runs the RandR display modes against a real Xvfb server, so that reading, refusing and switching
 * are checked on a live X screen. The fixture starts a server for each of its tests and connects
 * to it; the tests then use that connection directly or through a DisplayModeController, which
 * speaks in code pairs instead of sizes. A second, separate client connection confirms what a
 * switch did to the root window. Where Xvfb is not installed or takes no new modes, tests are
 * skipped, not failed.
 */
#include "platform/xrandr_display.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "platform/display_mode_controller.h"
#include "tests/support/xvfb_server.h"

namespace showcast::platform {
namespace {

using showcast::testing::AddModeToEveryOutput;
using showcast::testing::FindOnPath;
using showcast::testing::XvfbServer;

using namespace std::chrono_literals;

// The root window's size on the server at `display`: what clients actually get to draw on.
std::optional<std::pair<int, int>> RootSizePx(const std::string& display) {
  xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
  std::optional<std::pair<int, int>> size;
  // xcb_connect returns a connection object even when it fails, so the error has to be asked for,
  // and the object is disconnected on both paths.
  if (!xcb_connection_has_error(connection)) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    auto* geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, root), nullptr);
    if (geometry) size = std::pair<int, int>(geometry->width, geometry->height);
    // The reply is allocated by xcb and belongs to the caller; freeing a null reply is harmless.
    std::free(geometry);
  }
  xcb_disconnect(connection);
  return size;
}

class XrandrDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::optional<std::string> xvfb = FindOnPath("Xvfb");
    if (!xvfb) GTEST_SKIP() << "Xvfb is not installed";
    server_ = XvfbServer::Start(*xvfb, 10s);
    ASSERT_TRUE(server_) << "Xvfb did not start";
    std::string error;
    modes_ = XrandrDisplayModes::Connect(server_->Display().c_str(), error);
    ASSERT_TRUE(modes_) << error;
  }

  // Declared before modes_, so it is destroyed after it: the client's connection goes while the
  // server object still exists.
  std::unique_ptr<XvfbServer> server_;
  std::unique_ptr<XrandrDisplayModes> modes_;
};

TEST_F(XrandrDisplayTest, ReadsTheScreenXvfbWasStartedWith) {
  DisplayModeRead read = modes_->Read();
  ASSERT_TRUE(read.record) << read.error;
  EXPECT_EQ(read.record->widthPx, 1024);
  EXPECT_EQ(read.record->heightPx, 768);
  EXPECT_EQ(read.record->bitsPerPixel, 24);
  DisplayModeController controller(*modes_);
  // The same screen in the controller's terms: 1024x768 at 24 bits reads as the pair {1, 16}.
  EXPECT_EQ(controller.ReadDisplayMode(), (DisplayModeCodes{1, 16}));
}

TEST_F(XrandrDisplayTest, RefusesADifferentDepthAndUnknownSizes) {
  DisplayModeRead read = modes_->Read();
  ASSERT_TRUE(read.record) << read.error;
  DisplayModeRecord otherDepth = *read.record;
  otherDepth.bitsPerPixel = 16;
  EXPECT_FALSE(modes_->Apply(otherDepth));
  DisplayModeRecord unknownSize = *read.record;
  unknownSize.widthPx = 1111;
  unknownSize.heightPx = 555;
  EXPECT_FALSE(modes_->Apply(unknownSize));
  // A refused Apply must leave the screen as it was, so the record read now equals the one read
  // before both refusals.
  EXPECT_EQ(modes_->Read().record, read.record);
  EXPECT_TRUE(modes_->Apply(*read.record)) << "the current mode is always available";
}

TEST_F(XrandrDisplayTest, SwitchesToAnOfferedSizeAndBack) {
  // The switch below asks for 800x600, so the server must be offering that size first.
  if (!AddModeToEveryOutput(server_->Display(), 800, 600)) {
    GTEST_SKIP() << "this Xvfb does not accept new modes";
  }
  DisplayModeController controller(*modes_);
  ASSERT_EQ(controller.ReadDisplayMode(), (DisplayModeCodes{1, 16}));
  EXPECT_EQ(controller.SwitchDisplayMode(10), kSwitchFailed) << "X cannot change depth";
  ASSERT_EQ(controller.SwitchDisplayMode(0), kSwitchSucceeded);
  DisplayModeRead switched = modes_->Read();
  ASSERT_TRUE(switched.record) << switched.error;
  // Only the size changes: the depth is still 24 bits, as it was at 1024x768.
  EXPECT_EQ(*switched.record, (DisplayModeRecord{800, 600, 24, 60}));
  EXPECT_EQ(RootSizePx(server_->Display()), (std::pair<int, int>(800, 600)))
      << "the screen shrinks with the mode";
  EXPECT_TRUE(controller.RestoreStartMode());
  DisplayModeRead restored = modes_->Read();
  ASSERT_TRUE(restored.record) << restored.error;
  EXPECT_EQ(restored.record->widthPx, 1024);
  EXPECT_EQ(restored.record->heightPx, 768);
  EXPECT_EQ(RootSizePx(server_->Display()), (std::pair<int, int>(1024, 768)));
}

TEST(XrandrDisplayModes, ConnectFailsWithoutAServer) {
  std::string error;
  // Expects no X server at this display number; the failure comes back as a null result with a
  // message.
  EXPECT_FALSE(XrandrDisplayModes::Connect(":4093", error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace showcast::platform
