// The capture of Windows 95/98 and ME: which pictures go through the image component, in how many
// read-outs, and what the pipeline gets back.
#include "showcast/present/image_component_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "protocol/frame_format.h"

namespace showcast::app {
namespace {

// Stands for the ordinary capture library. It writes a single byte whatever the area, so small
// buffers are enough, and its count shows whether a picture was sent this way.
class FakeLibrary final : public stream::CapturePort {
 public:
  int GetScreenPixel(int, int, int, int, int, std::uint32_t* length, std::uint8_t* out,
                     int) override {
    ++captures;
    out[0] = 0xAB;
    *length = 1;
    return stream::kCaptureOk;
  }
  int Initialize() override { return 0; }
  void Close() override {}
  int captures = 0;
};

// A screen whose pixel in row y is y, read out as the component does: block, then rows bottom
// first.
class FakeComponent final : public imagecomponent::ImageComponent {
 public:
  bool Capture(std::uint32_t, std::uint32_t yPx, std::uint32_t widthPx, std::uint32_t heightPx,
               std::vector<std::uint8_t>& readOut) override {
    // Recorded before the failure check, so a read-out that fails is counted too. The entry is the
    // strip's height.
    reads.push_back(heightPx);
    if (fail) return false;
    readOut.assign(protocol::kBitmapBlockBytes, 0);
    // Counts down from the last row to 0; testing before the decrement keeps the unsigned counter
    // from wrapping inside the loop. For yPx 6 and heightPx 2 the rows hold 7, then 6.
    for (std::uint32_t row = heightPx; row-- > 0;) {
      readOut.insert(readOut.end(), widthPx, static_cast<std::uint8_t>(yPx + row));
    }
    return true;
  }
  std::vector<std::uint32_t> reads;
  bool fail = false;
};

// These go in through the length argument, which the call overwrites with the number of bytes
// written. The tests therefore set length again before each further call.
constexpr std::uint32_t kPalette = (1u << 8) | 4u;
constexpr std::uint32_t kRgb565 = (1u << 8) | 8u;

TEST(ComponentCapturePortTest, PalettePicturesComeFromTheComponentInFourStripsWhenFullHeight) {
  FakeLibrary library;
  FakeComponent component;
  ComponentCapturePort port(library, &component);
  std::vector<std::uint8_t> out(protocol::kBitmapBlockBytes + 16 * 8);
  std::uint32_t length = kPalette;
  ASSERT_EQ(port.GetScreenPixel(1, 0, 0, 16, 8, &length, out.data(), 0), stream::kCaptureOk);
  // Eight rows in four strips are two rows each. The fake puts a block before every strip, yet the
  // length below allows for one block and 128 pixels, so the port has to drop the others.
  EXPECT_EQ(component.reads, (std::vector<std::uint32_t>{2, 2, 2, 2}));
  EXPECT_EQ(library.captures, 0);
  ASSERT_EQ(length, protocol::kBitmapBlockBytes + 16 * 8);
  // Rows bottom first: the first row after the block is the screen's last.
  EXPECT_EQ(out[protocol::kBitmapBlockBytes], 7);
  EXPECT_EQ(out[length - 1], 0);

  component.reads.clear();
  length = kPalette;
  // The area runs from (2, 3) to (6, 5), right and bottom excluded: 4 pixels by 2 rows, hence the
  // 8 bytes expected below.
  ASSERT_EQ(port.GetScreenPixel(0, 2, 3, 6, 5, &length, out.data(), 1), stream::kCaptureOk);
  EXPECT_EQ(component.reads, std::vector<std::uint32_t>{2}) << "a changed area is one read-out";
  EXPECT_EQ(length, 4u * 2u) << "a delta carries no block";
}

// Two ways lead to the library: a format other than the palette one although a component is there,
// and the palette format with a null component. Together they make the two captures counted at the
// end.
TEST(ComponentCapturePortTest, OtherPicturesAndPcsWithoutAComponentUseTheCaptureLibrary) {
  FakeLibrary library;
  FakeComponent component;
  std::vector<std::uint8_t> out(64);
  ComponentCapturePort withComponent(library, &component);
  std::uint32_t length = kRgb565;
  EXPECT_EQ(withComponent.GetScreenPixel(1, 0, 0, 4, 4, &length, out.data(), 0),
            stream::kCaptureOk);
  ComponentCapturePort without(library, nullptr);
  length = kPalette;
  EXPECT_EQ(without.GetScreenPixel(1, 0, 0, 4, 4, &length, out.data(), 0), stream::kCaptureOk);
  EXPECT_EQ(library.captures, 2);
  EXPECT_TRUE(component.reads.empty());
}

TEST(ComponentCapturePortTest, AFailedReadOutIsAFailedCapture) {
  FakeLibrary library;
  FakeComponent component;
  // With a component present and the palette format asked for, its failure must come back as
  // kCaptureFailed.
  component.fail = true;
  ComponentCapturePort port(library, &component);
  std::vector<std::uint8_t> out(protocol::kBitmapBlockBytes + 64);
  std::uint32_t length = kPalette;
  EXPECT_EQ(port.GetScreenPixel(1, 0, 0, 8, 8, &length, out.data(), 0), stream::kCaptureFailed);
  length = kPalette;
  EXPECT_EQ(port.GetScreenPixel(1, -1, 0, 8, 8, &length, out.data(), 0), stream::kCaptureFailed);
}

}  // namespace
}  // namespace showcast::app
