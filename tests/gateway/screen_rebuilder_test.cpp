/*
 * Checks that replaying a client's byte stream into a ScreenRebuilder gives the client's own
 * picture, and that malformed frames are refused by the right error. The round trips let
 * ClientStream encode pictures and feed each newly added stretch of bytes to two long-lived
 * rebuilders, one of them under ClientFrameRules. The other tests write frames by hand, so that
 * header and payload can contradict each other. Deltas build on the picture already held, so a
 * rebuilder must see a full picture first and then the stream in order and without gaps.
 */
#include "gateway/screen_rebuilder.h"

#include <gtest/gtest.h>

#include <random>

#include "gateway/saved_stream.h"
#include "protocol/bitmap_block.h"
#include "protocol/little_endian.h"
#include "tests/gateway/client_stream.h"

namespace showcast::gateway {
namespace {

using protocol::FrameHeader;
using protocol::FrameRect;
using protocol::kFlagDelta;
using protocol::kFlagRaw;
using testing::Bytes;
using testing::ClientStream;

// Noise in which equal neighbouring pixels are rare, the opposite of ScreenLike, so the encoder
// finds few runs to shorten.
Bytes RandomBytes(std::mt19937& rng, std::size_t n) {
  Bytes out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

// Flat background, a few flat boxes and rows of fine detail, like a slide.
Bytes ScreenLike(std::mt19937& rng, std::size_t width, std::size_t rows, int pixelBytes) {
  const auto bpp = static_cast<std::size_t>(pixelBytes);
  Bytes out(width * rows * bpp, 0x30);
  for (int box = 0; box < 3; ++box) {
    const std::size_t x0 = rng() % width, y0 = rng() % rows;
    const auto colour = static_cast<std::uint8_t>(rng());
    // A box covers up to 9 rows and 20 pixels and is clipped at the edges: with width 64 and x0 =
    // 50 it fills pixels 50 to 63.
    for (std::size_t y = y0; y < std::min(rows, y0 + 9); ++y) {
      // Here x counts bytes, not pixels, so each byte of a box pixel gets the same value whatever
      // the pixel size.
      for (std::size_t x = x0 * bpp; x < std::min(width, x0 + 20) * bpp; ++x) {
        out[y * width * bpp + x] = colour;
      }
    }
  }
  // Rows 1, 5, 9 and so on have about a third of their bytes replaced, which breaks up the long
  // runs. A band of a single row gets no such detail, because the loop starts at row 1.
  for (std::size_t y = 1; y < rows; y += 4) {
    for (std::size_t x = 0; x < width * bpp; ++x) {
      if (rng() % 3 == 0) out[y * width * bpp + x] = static_cast<std::uint8_t>(rng());
    }
  }
  return out;
}

// Builds the payload of a full picture. Colour code 4 has one-byte pixels that index a palette, so
// its pixels follow a bitmap block that carries size and palette; the other codes go out as bare
// pixels. The palette is random, so a swapped entry or channel is likely to show.
Bytes FullPicture(std::uint8_t colourCode, Bytes pixels, std::uint16_t width, std::uint16_t height,
                  std::mt19937& rng) {
  if (colourCode != 4) return pixels;
  protocol::Palette palette;
  for (auto& c : palette) {
    c = {static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
         static_cast<std::uint8_t>(rng())};
  }
  Bytes picture(protocol::kBitmapBlockBytes);
  protocol::WriteBitmapBlock(std::span(picture).first<protocol::kBitmapBlockBytes>(), width, height,
                             palette);
  picture.insert(picture.end(), pixels.begin(), pixels.end());
  return picture;
}

// The colour code fixes the pixel size: 4 means one byte, 8 two bytes and 16 three bytes.
struct RoundTripCase {
  std::uint8_t colourCode;
  std::uint16_t width;
  std::uint16_t height;
  bool screenLike;
};

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, RebuiltScreenEqualsWhatTheClientCaptured) {
  const RoundTripCase c = GetParam();
  const int bpp = protocol::BytesPerPixel(c.colourCode);
  const std::size_t rowBytes = std::size_t{c.width} * static_cast<std::size_t>(bpp);
  // The seed comes from the case, for example 4 * 1000 + 64 = 4064, so a failing case produces the
  // same pictures on every run.
  std::mt19937 rng(c.colourCode * 1000u + c.width);
  // The generator is captured by reference, so each call continues its sequence and a new band
  // differs from the rows it replaces.
  auto picture = [&](std::size_t rows) {
    return c.screenLike ? ScreenLike(rng, c.width, rows, bpp) : RandomBytes(rng, rows * rowBytes);
  };

  ClientStream client(c.colourCode, c.width, c.height);
  client.Info();
  client.Full(FullPicture(c.colourCode, picture(c.height), c.width, c.height, rng));
  struct Band {
    std::uint16_t top, bottom;
  };
  // Half-open row ranges: the whole screen, row 0, row height - 1, a band of 14 rows, one row
  // inside that band, and the whole screen again. Later bands overwrite earlier ones, so an error
  // in keeping state shows up. The band {3, 17} needs a height of at least 17.
  const Band bands[] = {
      {0, c.height}, {0, 1},   {static_cast<std::uint16_t>(c.height - 1), c.height},
      {3, 17},       {10, 11}, {0, c.height}};
  // Starts from colour code 0, which carries no pictures, so the rebuilder must learn the real
  // code from the stream.
  ScreenRebuilder screen(0);
  // The client's own stream must also pass the rules of a strict receiver.
  ScreenRebuilder strictScreen(0);
  ClientFrameRules rules;
  // Number of stream bytes already given to both rebuilders. It starts at 0, so the first pass
  // replays Info, Full and the first band together, and later passes replay one band each.
  std::size_t replayed = 0;
  for (const Band& band : bands) {
    // Screen-like rows share their background with the old ones, so deltas hold zero runs too.
    Bytes rows = picture(band.bottom - band.top);
    client.DeltaBand(rows, band.top, band.bottom);
    // Taken anew after DeltaBand has added its bytes, since a growing buffer may move and leave an
    // older span dangling.
    const auto fresh = std::span(client.bytes()).subspan(replayed);
    const StreamReport report = ReplayStream(fresh, screen);
    const StreamReport strict = ReplayStream(fresh, strictScreen, &rules);
    replayed = client.bytes().size();
    // These are assertions because each band builds on the screen left by the one before; going on
    // after a failure would only repeat it.
    ASSERT_EQ(report.error, protocol::DecodeError::None)
        << protocol::DescribeDecodeError(report.error);
    ASSERT_EQ(strict.error, protocol::DecodeError::None)
        << protocol::DescribeDecodeError(strict.error);
    ASSERT_EQ(Bytes(screen.Pixels().begin(), screen.Pixels().end()), client.ScreenPixels())
        << "after band " << band.top << "-" << band.bottom;
    ASSERT_EQ(Bytes(strictScreen.Pixels().begin(), strictScreen.Pixels().end()),
              client.ScreenPixels());
  }
  // An unchanged screen sends the no-data message, and the picture stays as it is.
  const Bytes screenNow = client.ScreenPixels();
  // Pixels are stored bottom row first, so the first rowBytes bytes are row height - 1. At 64 x 48
  // with two bytes a pixel, that is the 128 bytes of row 47, sent back unchanged.
  client.DeltaBand(
      Bytes(screenNow.begin(), screenNow.begin() + static_cast<std::ptrdiff_t>(rowBytes)),
      static_cast<std::uint16_t>(c.height - 1), c.height);
  const StreamReport last = ReplayStream(std::span(client.bytes()).subspan(replayed), screen);
  // The report covers this last replay alone, so one no-data message is the whole count.
  EXPECT_EQ(last.noData, 1u);
  EXPECT_EQ(Bytes(screen.Pixels().begin(), screen.Pixels().end()), client.ScreenPixels());
  EXPECT_EQ(screen.Width(), c.width);
  EXPECT_EQ(screen.Height(), c.height);
}

// Every colour code runs at 64 x 48 with both noise and screen-like content. The two large cases
// carry 1024 * 768 * 3 = 2359296 and 800 * 600 = 480000 pixel bytes.
INSTANTIATE_TEST_SUITE_P(
    ColourCodes, RoundTrip,
    ::testing::Values(RoundTripCase{4, 64, 48, false}, RoundTripCase{4, 64, 48, true},
                      RoundTripCase{8, 64, 48, false}, RoundTripCase{8, 64, 48, true},
                      RoundTripCase{16, 64, 48, false}, RoundTripCase{16, 64, 48, true},
                      RoundTripCase{16, 1024, 768, true}, RoundTripCase{4, 800, 600, true}));

TEST(ScreenRebuilder, PaletteAndRgbComeFromTheBlockAndPixelLayout) {
  std::mt19937 rng(5);
  ClientStream client(4, 2, 2);
  Bytes full = FullPicture(4, {1, 2, 3, 4}, 2, 2, rng);
  client.Full(full);
  ScreenRebuilder screen(4);
  ASSERT_EQ(ReplayStream(client.bytes(), screen).error, protocol::DecodeError::None);
  // The palette was random, so the expected colours are read back from the block that was sent.
  const auto block =
      protocol::ReadBitmapBlock(std::span(full).first<protocol::kBitmapBlockBytes>());
  EXPECT_EQ(screen.Palette(), block.palette);
  // Bottom row first: pixels 1 2 are the bottom row, so the image's first row is 3 4.
  const Bytes rgb = screen.ToRgb();
  EXPECT_EQ(rgb[0], block.palette[3].r);
  // Output pixel 3 is the right one of the lower row. The stored order 1 2 3 4 becomes 3 4 above 1
  // 2, so that pixel is index 2, and byte 3 * 3 + 2 = 11 is its blue.
  EXPECT_EQ(rgb[3 * 3 + 2], block.palette[2].b);

  // The 16 in these names is bits per pixel; the colour code for that layout is 8.
  ClientStream colour16(8, 1, 1);
  Bytes pixel(2);
  protocol::StoreLe16(pixel.data(), protocol::PackRgb565({255, 0, 255}));
  colour16.Full(pixel);
  ScreenRebuilder screen16(8);
  ASSERT_EQ(ReplayStream(colour16.bytes(), screen16).error, protocol::DecodeError::None);
  // Red and blue hold the largest 5-bit value, 31, which must widen to 255; a plain shift would
  // give 248.
  EXPECT_EQ(screen16.ToRgb(), (Bytes{255, 0, 255}));
}

// Builds one frame message with flags and rectangle exactly as given, even when they don't fit the
// payload. Only the total length is always right, because it is computed as header plus payload,
// so a refusal comes from what the case chose.
Bytes Frame(std::uint8_t flags, FrameRect rect, const Bytes& payload) {
  Bytes frame(protocol::kFrameHeaderBytes);
  protocol::WriteFrameHeader(
      {static_cast<std::uint32_t>(protocol::kFrameHeaderBytes + payload.size()), flags, rect},
      std::span(frame).first<protocol::kFrameHeaderBytes>());
  frame.insert(frame.end(), payload.begin(), payload.end());
  return frame;
}

struct HostileCase {
  const char* name;
  std::uint8_t flags;
  // Left, top, right, bottom, with right and bottom exclusive: {0, 0, 8, 4} is the whole 8 x 4
  // screen.
  FrameRect rect;
  Bytes payload;
  protocol::DecodeError error;
};

// GoogleTest finds this through the argument's namespace and prints the case by name instead of
// dumping its bytes.
void PrintTo(const HostileCase& c, std::ostream* os) {
  *os << c.name;
}

class HostileFrame : public ::testing::TestWithParam<HostileCase> {};

// The screen is 8 x 4 at 16 bits; every hostile frame is refused and leaves it as it was.
TEST_P(HostileFrame, IsRefusedWithoutTouchingTheScreen) {
  const HostileCase& c = GetParam();
  ScreenRebuilder screen(8);
  // 64 bytes with the distinct values 0 to 63, so a stray write of another value shows up in the
  // comparison.
  Bytes start(8 * 4 * 2);
  for (std::size_t i = 0; i < start.size(); ++i) start[i] = static_cast<std::uint8_t>(i);
  // Without this accepted full picture, the delta cases would be refused for having no picture
  // instead of for their own fault.
  ASSERT_EQ(ReplayStream(Frame(kFlagRaw, {0, 0, 8, 4}, start), screen).error,
            protocol::DecodeError::None);

  const StreamReport report = ReplayStream(Frame(c.flags, c.rect, c.payload), screen);
  EXPECT_EQ(report.error, c.error) << protocol::DescribeDecodeError(report.error);
  // Partial results count as damage too: a frame whose first token is good and whose second is bad
  // must not leave the first one's pixels behind.
  EXPECT_EQ(Bytes(screen.Pixels().begin(), screen.Pixels().end()), start);
  EXPECT_EQ(screen.Width(), 8u);
}

// Raw deltas carry plain pixels and no tokens, so cases about rectangles and lengths don't depend
// on the run-length decoder.
constexpr std::uint8_t kDeltaRaw = kFlagDelta | kFlagRaw;

// Pixels are two bytes here, and payload sizes fit the rectangle where the rectangle is the fault:
// rows 2 to 5 need 3 * 8 * 2 = 48 bytes. A token with the top bit set repeats the next pixel as
// often as its low seven bits say; without that bit it counts literal pixels. In a row of 8, 0x89
// repeats 9 and runs past, 0x84 then 0x85 makes 4 + 5 = 9, 0x87 stops at 7, and 0x08 needs 16
// bytes where 6 follow. Counts of zero, 0x00 and 0x80, are bad tokens.
INSTANTIATE_TEST_SUITE_P(
    Refused, HostileFrame,
    ::testing::Values(
        HostileCase{"inverted_rows",
                    kDeltaRaw,
                    {0, 3, 8, 1},
                    Bytes(32),
                    protocol::DecodeError::InvertedRectangle},
        HostileCase{"inverted_columns",
                    kDeltaRaw,
                    {8, 0, 0, 4},
                    Bytes(64),
                    protocol::DecodeError::InvertedRectangle},
        HostileCase{
            "empty", kDeltaRaw, {0, 1, 8, 1}, Bytes{}, protocol::DecodeError::EmptyRectangle},
        HostileCase{"below_screen",
                    kDeltaRaw,
                    {0, 2, 8, 5},
                    Bytes(48),
                    protocol::DecodeError::RectangleOutsideScreen},
        HostileCase{"right_of_screen",
                    kDeltaRaw,
                    {0, 0, 9, 1},
                    Bytes(18),
                    protocol::DecodeError::RectangleOutsideScreen},
        HostileCase{"far_outside",
                    kFlagDelta,
                    {0, 0, 65535, 65535},
                    {0x81, 0, 0},
                    protocol::DecodeError::RectangleOutsideScreen},
        HostileCase{"full_not_at_origin",
                    kFlagRaw,
                    {1, 0, 9, 4},
                    Bytes(64),
                    protocol::DecodeError::FullPictureNotWholeScreen},
        HostileCase{"full_too_large",
                    0,
                    {0, 0, 1024, 1200},
                    {0xFF, 0, 0},
                    protocol::DecodeError::PictureTooLarge},
        HostileCase{"raw_too_short",
                    kDeltaRaw,
                    {0, 0, 8, 1},
                    Bytes(15),
                    protocol::DecodeError::RawLengthMismatch},
        HostileCase{"raw_too_long",
                    kDeltaRaw,
                    {0, 0, 8, 1},
                    Bytes(17),
                    protocol::DecodeError::RawLengthMismatch},
        HostileCase{"token_00",
                    kFlagDelta,
                    {0, 0, 8, 1},
                    {0x00, 0x88, 1, 1},
                    protocol::DecodeError::BadToken},
        HostileCase{"token_80",
                    kFlagDelta,
                    {0, 0, 8, 1},
                    {0x80, 1, 1, 0x88, 1, 1},
                    protocol::DecodeError::BadToken},
        HostileCase{"repeat_past_picture",
                    kFlagDelta,
                    {0, 0, 8, 1},
                    {0x89, 1, 1},
                    protocol::DecodeError::RunPastPicture},
        HostileCase{"literal_past_picture",
                    kFlagDelta,
                    {0, 0, 1, 1},
                    {0x02, 1, 1, 2, 2},
                    protocol::DecodeError::RunPastPicture},
        HostileCase{"repeat_past_picture_later",
                    kFlagDelta,
                    {0, 0, 8, 1},
                    {0x84, 1, 1, 0x85, 2, 2},
                    protocol::DecodeError::RunPastPicture},
        HostileCase{"short_picture",
                    kFlagDelta,
                    {0, 0, 8, 1},
                    {0x87, 1, 1},
                    protocol::DecodeError::ShortPicture},
        HostileCase{
            "no_tokens", kFlagDelta, {0, 0, 8, 1}, Bytes{}, protocol::DecodeError::ShortPicture},
        HostileCase{"literal_cut_off",
                    kFlagDelta,
                    {0, 0, 8, 1},
                    {0x08, 1, 1, 2, 2, 3, 3},
                    protocol::DecodeError::TokenPastPayload},
        HostileCase{"repeat_unit_cut_off",
                    kFlagDelta,
                    {0, 0, 8, 1},
                    {0x88, 1},
                    protocol::DecodeError::TokenPastPayload}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(ScreenRebuilder, DeltaBeforeAnyFullPictureIsRefused) {
  ScreenRebuilder screen(16);
  // Three bytes are exactly one pixel in colour code 16, so the length is right and only the lack
  // of a picture can be at fault.
  EXPECT_EQ(ReplayStream(Frame(kDeltaRaw, {0, 0, 1, 1}, Bytes(3)), screen).error,
            protocol::DecodeError::DeltaBeforeFullPicture);
  EXPECT_FALSE(screen.HasPicture());
}

TEST(ScreenRebuilder, NewColourCodeNeedsAFullPictureFirst) {
  ScreenRebuilder screen(16);
  ASSERT_EQ(ReplayStream(Frame(kFlagRaw, {0, 0, 1, 1}, Bytes(3)), screen).error,
            protocol::DecodeError::None);
  const auto change = protocol::BuildModeChangeMessage(1, 8);
  Bytes bytes(change.begin(), change.end());
  // Two bytes suit the new code 8, so the delta is well formed. It is refused because the picture
  // held was made in the old three-byte layout and can't serve as its base.
  const Bytes delta = Frame(kDeltaRaw, {0, 0, 1, 1}, Bytes(2));
  bytes.insert(bytes.end(), delta.begin(), delta.end());
  const StreamReport report = ReplayStream(bytes, screen);
  EXPECT_EQ(report.modeChanges, 1u);
  EXPECT_EQ(report.error, protocol::DecodeError::DeltaBeforeFullPicture);
  // The offset names the start of the refused message, which lies directly behind the mode change.
  EXPECT_EQ(report.errorOffset, change.size());
}

TEST(ScreenRebuilder, ColourCodesWithoutPicturesAreRefused) {
  // Constructing with 17 reports nothing; the refusal comes when the first picture arrives.
  ScreenRebuilder screen(17);
  EXPECT_EQ(ReplayStream(Frame(kFlagRaw, {0, 0, 1, 1}, Bytes(3)), screen).error,
            protocol::DecodeError::UnsupportedColourCode);
}

TEST(ScreenRebuilder, BitmapBlockMustDescribeThePicture) {
  std::mt19937 rng(9);
  Bytes full = FullPicture(4, Bytes(8 * 4), 8, 4, rng);
  // The block now claims height 5, while the rectangle and the 32 pixels still say 4, so the block
  // is the only part that disagrees.
  protocol::FixBitmapBlockSize(std::span(full).first<protocol::kBitmapBlockBytes>(), 8, 5);
  ScreenRebuilder screen(4);
  EXPECT_EQ(ReplayStream(Frame(kFlagRaw, {0, 0, 8, 4}, full), screen).error,
            protocol::DecodeError::BitmapBlockMismatch);
  // A raw full picture without its block is too short for the rectangle.
  EXPECT_EQ(ReplayStream(Frame(kFlagRaw, {0, 0, 8, 4}, Bytes(32)), screen).error,
            protocol::DecodeError::RawLengthMismatch);
}

}  // namespace
}  // namespace showcast::gateway
