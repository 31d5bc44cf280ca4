/*
 * Compares pictures that ComponentCapture assembles from four strips with the same area read in
 * one piece. Each request passes from ComponentCapture through an ImageComponent to a virtual
 * screen. The scene is always a static one, so that captures taken one after another can be
 * compared byte for byte. A component that fails on purpose checks that a bad read-out at any of
 * several positions spoils the whole picture.
 */
#include "outside/imagecomponent/component_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "outside/projector/capture_backend.h"
#include "protocol/bitmap_block.h"

namespace showcast::imagecomponent {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint32_t kBlock = protocol::kBitmapBlockBytes;

// Equal rows, and equal blocks as far as a receiver reads them (the stitched block still carries
// the first strip's image-size field).
void ExpectSamePicture(const Bytes& strips, const Bytes& onePiece, bool withBlock) {
  // The sizes must agree before the rows are compared, because std::equal reads onePiece for as
  // many bytes as strips holds.
  ASSERT_EQ(strips.size(), onePiece.size());
  const std::size_t rowsAt = withBlock ? kBlock : 0;
  EXPECT_TRUE(std::equal(strips.begin() + static_cast<std::ptrdiff_t>(rowsAt), strips.end(),
                         onePiece.begin() + static_cast<std::ptrdiff_t>(rowsAt)));
  if (!withBlock) return;
  const auto a = protocol::ReadBitmapBlock(std::span<const std::uint8_t>(strips).first<kBlock>());
  const auto b = protocol::ReadBitmapBlock(std::span<const std::uint8_t>(onePiece).first<kBlock>());
  EXPECT_EQ(a.fileSize, b.fileSize);
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  EXPECT_EQ(a.palette, b.palette);
}

class ComponentCaptureTest : public testing::Test {
 protected:
  // May be called again within a test. The component works on the backend it was built from, so it
  // has to be rebuilt with each new backend, and a ComponentCapture made earlier must not be used
  // afterwards.
  void OpenScreen(const std::string& screenName) {
    backend_ = projector::MakeCaptureBackend(screenName).backend;
    ASSERT_TRUE(backend_);
    std::string error;
    ASSERT_TRUE(backend_->Open(error)) << error;
    component_ = std::make_unique<BackendImageComponent>(*backend_);
  }

  protocol::FrameRect Whole() const {
    return {0, 0, static_cast<std::uint16_t>(backend_->WidthPx()),
            static_cast<std::uint16_t>(backend_->HeightPx())};
  }

  // Declared before component_ so that it is destroyed after it.
  std::unique_ptr<projector::CaptureBackend> backend_;
  std::unique_ptr<BackendImageComponent> component_;
};

TEST_F(ComponentCaptureTest, FourStripsMakeTheSamePictureAsOnePiece) {
  OpenScreen("virtual:static@1024x768");
  ComponentCapture capture(*component_);
  Bytes strips;
  // The first flag asks for four strips and the second for a full picture with the block in front.
  ASSERT_EQ(capture.Capture(Whole(), true, true, strips), 0);
  ASSERT_EQ(strips.size(), kBlock + 786432u);
  const protocol::BitmapBlockInfo info =
      protocol::ReadBitmapBlock(std::span<const std::uint8_t>(strips).first<kBlock>());
  // 1024 x 768 = 786432 pixel bytes plus 1078 for the block. The stitched block must give the size
  // of the whole picture, not that of a strip with 192 rows.
  EXPECT_EQ(info.fileSize, 787510u);
  EXPECT_EQ(info.width, 1024);
  EXPECT_EQ(info.height, 768);
  Bytes onePiece;
  ASSERT_EQ(capture.Capture(Whole(), false, true, onePiece), 0);
  ExpectSamePicture(strips, onePiece, true);
}

// Heights that four does not divide leave rows over; the bottom strip takes them.
TEST_F(ComponentCaptureTest, StripsKeepEveryRowWhenHeightIsNotAMultipleOfFour) {
  // 483 rows split into 120, 120, 120 and 123, and 6 rows into 1, 1, 1 and 3.
  for (const char* screenName : {"virtual:static@640x483", "virtual:static@64x6"}) {
    SCOPED_TRACE(screenName);
    OpenScreen(screenName);
    ComponentCapture capture(*component_);
    for (const bool full : {true, false}) {
      Bytes strips;
      Bytes onePiece;
      ASSERT_EQ(capture.Capture(Whole(), true, full, strips), 0);
      ASSERT_EQ(capture.Capture(Whole(), false, full, onePiece), 0);
      EXPECT_EQ(strips.size(), (full ? kBlock : 0u) + Whole().Width() * Whole().Height());
      ExpectSamePicture(strips, onePiece, full);
    }
  }
}

TEST_F(ComponentCaptureTest, DeltaPicturesCarryNoBlock) {
  OpenScreen("virtual:static@320x240");
  ComponentCapture capture(*component_);
  // Rows 40 to 100 are 60 rows, so the picture has 320 x 60 = 19200 bytes without the block.
  const protocol::FrameRect band{0, 40, 320, 100};
  Bytes full;
  Bytes delta;
  ASSERT_EQ(capture.Capture(band, false, true, full), 0);
  ASSERT_EQ(capture.Capture(band, false, false, delta), 0);
  ASSERT_EQ(full.size(), kBlock + 320u * 60u);
  EXPECT_EQ(Bytes(full.begin() + kBlock, full.end()), delta);
}

// A component that works for a number of read-outs and then fails or returns a short one.
class FlakyComponent final : public ImageComponent {
 public:
  FlakyComponent(ImageComponent& inner, int goodReadOuts, bool shortInsteadOfFail)
      : inner_(inner), left_(goodReadOuts), short_(shortInsteadOfFail) {}
  bool Capture(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h,
               Bytes& readOut) override {
    if (!inner_.Capture(x, y, w, h, readOut)) return false;
    // The counter drops with each successful inner read-out. With two good ones, the first two
    // calls pass and the third is the first to go wrong.
    if (left_-- > 0) return true;
    if (!short_) return false;
    // Reports success with one byte missing, so the caller can notice it only by checking the
    // size.
    readOut.pop_back();
    return true;
  }

 private:
  ImageComponent& inner_;
  int left_;
  bool short_;
};

TEST_F(ComponentCaptureTest, AnyBadReadOutFailsTheWholePicture) {
  OpenScreen("virtual:static@320x240");
  for (const bool shortReadOut : {false, true}) {
    // The first bad read-out then falls on the first, third or last of the four strips.
    for (const int good : {0, 2, 3}) {
      FlakyComponent flaky(*component_, good, shortReadOut);
      ComponentCapture capture(flaky);
      // Starts with content so that the check below proves a failed capture empties the output.
      Bytes out{1, 2, 3};
      EXPECT_EQ(capture.Capture(Whole(), true, true, out), 1) << good << " good read-outs";
      EXPECT_TRUE(out.empty());
    }
  }
  FlakyComponent flaky(*component_, 0, false);
  ComponentCapture capture(flaky);
  Bytes out;
  // With strips off there is a single read-out, and its failure must give the same result code.
  EXPECT_EQ(capture.Capture({0, 0, 100, 100}, false, false, out), 1);
  EXPECT_EQ(capture.Capture({0, 0, 0, 100}, false, true, out), 1);
}

}  // namespace
}  // namespace showcast::imagecomponent
