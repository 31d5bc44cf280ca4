/*
 * Sends hand-made frames to two screen rebuilders that start from the same picture, one lenient
 * and one given ClientFrameRules. The lenient one has to accept each frame, which proves that it
 * decodes; the strict one has to return the error named in the table. A refused frame must leave
 * the strict screen unchanged, and an accepted one must give the same pixels as the lenient
 * screen. The starting picture goes through the real encoder, because the strict receiver has to
 * accept it too.
 */
#include "gateway/client_frame_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "gateway/screen_rebuilder.h"
#include "protocol/bitmap_block.h"
#include "protocol/frame_encode.h"
#include "protocol/frame_format.h"

namespace showcast::gateway {
namespace {

using protocol::FrameHeader;
using protocol::kFlagDelta;
using protocol::kFlagRaw;
using Bytes = std::vector<std::uint8_t>;

Bytes Repeat(std::size_t n, Bytes unit) {
  Bytes out;
  for (std::size_t i = 0; i < n; ++i) out.insert(out.end(), unit.begin(), unit.end());
  return out;
}

// The first argument is taken by value and extended, so calls can be nested without changing the
// caller's bytes.
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Frame {
  std::uint8_t flags;
  protocol::FrameRect rect;
  Bytes payload;
};

// A full picture the client's encoder sends as it stands: no two neighbouring pixels alike.
Bytes DistinctPixels(std::size_t count, int pixelBytes) {
  Bytes out;
  for (std::size_t i = 0; i < count * static_cast<std::size_t>(pixelBytes); ++i) {
    // Successive bytes differ by 7 modulo 256, so neighbouring pixels differ at each pixel size.
    // With three bytes a pixel the first is 1, 8, 15 and the second 22, 29, 36, which leaves no
    // run to shorten.
    out.push_back(static_cast<std::uint8_t>(i * 7 + 1));
  }
  return out;
}

// The first full picture of an 8 x 2 screen as the client sends it.
std::pair<FrameHeader, Bytes> FirstPicture(std::uint8_t colourCode) {
  const int pixelBytes = protocol::BytesPerPixel(colourCode);
  Bytes picture = DistinctPixels(16, pixelBytes);
  // With colour code 4 the bitmap block travels ahead of the pixels and counts as part of the
  // payload length.
  if (colourCode == 4) {
    Bytes block(protocol::kBitmapBlockBytes);
    protocol::WriteBitmapBlock(std::span(block).first<protocol::kBitmapBlockBytes>(), 8, 2, {});
    picture = Cat(block, picture);
  }
  // Room for the header comes first because EncodeFrame works in place on header and payload
  // together.
  Bytes frame = Cat(Bytes(protocol::kFrameHeaderBytes), picture);
  const auto length = static_cast<std::uint32_t>(picture.size());
  // The first field counts header and payload: 16 pixels of two bytes make 32, so it holds 52.
  protocol::WriteFrameHeader({20 + length, 0, {0, 0, 8, 2}},
                             std::span(frame).first<protocol::kFrameHeaderBytes>());
  protocol::RunEncoder encoder;
  const protocol::EncodedFrame encoded = protocol::EncodeFrame(frame, length, colourCode, encoder);
  // Read back after encoding, so the caller gets the header as EncodeFrame left it. The payload is
  // cut at totalLength for the same reason, since the buffer may be longer than the encoded frame.
  const auto header =
      protocol::ReadFrameHeader(std::span(frame).first<protocol::kFrameHeaderBytes>());
  return {*header,
          Bytes(frame.begin() + protocol::kFrameHeaderBytes, frame.begin() + encoded.totalLength)};
}

struct Case {
  const char* what;
  std::uint8_t colourCode;
  Frame frame;                   // applied after a full picture of 8 x 2 distinct pixels
  protocol::DecodeError strict;  // what the strict receiver says; the lenient one takes every case
};

TEST(ClientFrameRules, StrictReceiverRefusesWhatTheClientNeverSends) {
  const Bytes u16 = {0x34, 0x12};
  const Bytes u24 = {0x11, 0x22, 0x33};
  const Bytes zero24 = {0, 0, 0};
  // A token with the high bit set repeats the next pixel, and one without it announces literal
  // pixels; the low bits hold the count. So 0x88 0x34 0x12 is one row of eight equal two-byte
  // pixels. Two repeats of 8 are refused because a single 0x90 covers 16. A literal token before
  // 24 bytes makes 25, longer than raw, while eight equal three-byte pixels shrink from 24 bytes
  // to 4.
  const Case cases[] = {
      // Frames the client does send.
      {"a delta band of whole rows in the encoder's tokens",
       8,
       {kFlagDelta, {0, 1, 8, 2}, {0x88, 0x34, 0x12}},
       protocol::DecodeError::None},
      {"a whole-screen delta that does not shrink, sent raw",
       16,
       {kFlagDelta | kFlagRaw, {0, 0, 8, 2}, DistinctPixels(16, 3)},
       protocol::DecodeError::None},
      {"a one-byte picture ending in two equal bytes as a repeat of two",
       4,
       {kFlagDelta, {0, 0, 8, 1}, {0x86, 0x05, 0x82, 0x07}},
       protocol::DecodeError::None},
      // Frames that decode but break the client's rules.
      {"a delta narrower than the screen",
       8,
       {kFlagDelta, {0, 1, 7, 2}, {0x87, 0x34, 0x12}},
       protocol::DecodeError::DeltaNotFullWidth},
      {"a delta that starts right of the left edge",
       8,
       {kFlagDelta, {1, 1, 8, 2}, {0x87, 0x34, 0x12}},
       protocol::DecodeError::DeltaNotFullWidth},
      {"a long run split into two repeats",
       16,
       {kFlagDelta, {0, 0, 8, 2}, Cat(Cat({0x88}, u24), Cat({0x88}, u24))},
       protocol::DecodeError::NonCanonicalTokens},
      {"two equal bytes at the end left as a literal",
       4,
       {kFlagDelta, {0, 0, 8, 1}, {0x86, 0x05, 0x02, 0x07, 0x07}},
       protocol::DecodeError::NonCanonicalTokens},
      {"tokens for a picture the encoder cannot shorten",
       16,
       {kFlagDelta, {0, 1, 8, 2}, Cat({0x08}, DistinctPixels(8, 3))},
       protocol::DecodeError::NonCanonicalTokens},
      {"a raw payload the encoder would shorten",
       16,
       {kFlagDelta | kFlagRaw, {0, 1, 8, 2}, Repeat(8, u24)},
       protocol::DecodeError::RawPayloadEncodable},
      {"an unchanged delta, where the client sends no-data",
       16,
       {kFlagDelta, {0, 0, 8, 2}, Cat({0x90}, zero24)},
       protocol::DecodeError::AllZeroFrame},
      {"a black full picture, where the client sends no-data",
       8,
       {0, {0, 0, 8, 2}, Cat({0x90}, {0, 0})},
       protocol::DecodeError::AllZeroFrame},
      {"a full picture in the encoder's tokens",
       8,
       {0, {0, 0, 8, 2}, Cat({0x90}, u16)},
       protocol::DecodeError::None},
  };
  for (const Case& c : cases) {
    const auto [firstHeader, first] = FirstPicture(c.colourCode);
    const FrameHeader header{static_cast<std::uint32_t>(20 + c.frame.payload.size()), c.frame.flags,
                             c.frame.rect};

    // Both rebuilders are made anew for each case, since a delta builds on the screen left by the
    // frame before it.
    ScreenRebuilder lenient(c.colourCode);
    ASSERT_EQ(lenient.ApplyFrame(firstHeader, first), protocol::DecodeError::None) << c.what;
    EXPECT_EQ(lenient.ApplyFrame(header, c.frame.payload), protocol::DecodeError::None) << c.what;

    ClientFrameRules rules;
    ScreenRebuilder strict(c.colourCode);
    ASSERT_EQ(strict.ApplyFrame(firstHeader, first, &rules), protocol::DecodeError::None) << c.what;
    // Copied before the second frame is applied, so the comparison below does not look at the
    // rebuilder's own changing pixels.
    const std::vector<std::uint8_t> before(strict.Pixels().begin(), strict.Pixels().end());
    const protocol::DecodeError error = strict.ApplyFrame(header, c.frame.payload, &rules);
    EXPECT_EQ(error, c.strict) << c.what << ": " << protocol::DescribeDecodeError(error);
    if (error != protocol::DecodeError::None) {
      EXPECT_EQ(Bytes(strict.Pixels().begin(), strict.Pixels().end()), before)
          << c.what << ": a refused frame leaves the screen as it was";
    } else {
      EXPECT_EQ(Bytes(strict.Pixels().begin(), strict.Pixels().end()),
                Bytes(lenient.Pixels().begin(), lenient.Pixels().end()))
          << c.what;
    }
  }
}

}  // namespace
}  // namespace showcast::gateway
