/*
 * Runs EncodeFrame on hand-built frames and checks what it leaves in the same buffer. MakeFrame
 * writes a header for the unencoded payload, then EncodeFrame works in place, so the outcome is
 * read from frame.bytes and the returned EncodedFrame. The cases are a payload that shrinks, one
 * that does not, one of zeros and one longer than its buffer.
 */
#include "protocol/frame_encode.h"

#include <gtest/gtest.h>

#include <vector>

#include "protocol/frame_format.h"
#include "protocol/little_endian.h"

namespace showcast::protocol {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Frame {
  Bytes bytes;
  // Kept beside bytes because bytes also counts the header, while EncodeFrame wants the payload
  // length alone.
  std::uint32_t payloadLength;
};

Frame MakeFrame(const Bytes& payload, std::uint8_t flags, FrameRect rect) {
  Frame frame{Bytes(kFrameHeaderBytes + payload.size()),
              static_cast<std::uint32_t>(payload.size())};
  WriteFrameHeader({static_cast<std::uint32_t>(kFrameHeaderBytes + payload.size()), flags, rect},
                   std::span(frame.bytes).first<kFrameHeaderBytes>());
  std::copy(payload.begin(), payload.end(), frame.bytes.begin() + kFrameHeaderBytes);
  return frame;
}

TEST(EncodeFrame, SparseDeltaBandIsTheEightyOneByteFrame) {
  // 800 x 600 at 16 bits; rows 100 to 103 changed in three neighbouring pixels, columns 200 to
  // 202 of the second row from the bottom: the 1001st to 1003rd pixel of the delta picture.
  Bytes delta(4 * 800 * 2, 0);
  for (std::size_t pixel = 1000; pixel < 1003; ++pixel) StoreLe16(delta.data() + pixel * 2, 0x1234);
  Frame frame = MakeFrame(delta, kFlagDelta, {0, 100, 800, 104});
  RunEncoder encoder;
  const EncodedFrame encoded = EncodeFrame(frame.bytes, frame.payloadLength, 8, encoder);

  Bytes expected = {0x4B, 0x52, 0x42, 0x53, 0x68, 0x6F, 0x77, 0x65, 0x00, 0x00,
                    0x00, 0x01, 0x00, 0x00, 0x64, 0x00, 0x20, 0x03, 0x68, 0x00};
  // The 1000 leading zero pixels become seven repeats of 127 (889) and one of 111, which is 0xEF.
  // Three pixels of 0x1234 follow, then 2197 zeros: 17 x 127 = 2159, and 38 more as 0xA6. That is
  // 81 token bytes, 101 with the header.
  for (int i = 0; i < 7; ++i) expected.insert(expected.end(), {0xFF, 0x00, 0x00});
  expected.insert(expected.end(), {0xEF, 0x00, 0x00, 0x83, 0x34, 0x12});
  for (int i = 0; i < 17; ++i) expected.insert(expected.end(), {0xFF, 0x00, 0x00});
  expected.insert(expected.end(), {0xA6, 0x00, 0x00});

  EXPECT_TRUE(encoded.hasData);
  EXPECT_EQ(encoded.totalLength, 101u);
  EXPECT_EQ(Bytes(frame.bytes.begin(), frame.bytes.begin() + 101), expected);
}

TEST(EncodeFrame, PayloadThatDoesNotShrinkGoesRawWithFlagSet) {
  // As one literal these would take nine bytes for eight, so encoding gains nothing.
  const Bytes distinct = {1, 2, 3, 4, 5, 6, 7, 8};
  for (std::uint8_t flags : {std::uint8_t{0}, kFlagDelta}) {
    Frame frame = MakeFrame(distinct, flags, {0, 0, 8, 1});
    RunEncoder encoder;
    const EncodedFrame encoded = EncodeFrame(frame.bytes, frame.payloadLength, 4, encoder);
    EXPECT_TRUE(encoded.hasData);
    EXPECT_EQ(encoded.totalLength, 28u);
    const auto header = ReadFrameHeader(std::span(frame.bytes).first<kFrameHeaderBytes>());
    // The raw flag is added to the flags already there, so a delta stays marked as a delta.
    EXPECT_EQ(header->flags, flags | kFlagRaw);
    EXPECT_EQ(header->totalLength, 28u);
    EXPECT_EQ(Bytes(frame.bytes.begin() + 20, frame.bytes.end()), distinct);
  }
}

TEST(EncodeFrame, AllZeroPayloadHasNoData) {
  for (std::uint8_t colourCode : {std::uint8_t{4}, std::uint8_t{8}, std::uint8_t{16}}) {
    // 2400 bytes divide into whole pixels of one, two or three bytes, so one payload suits all
    // three codes.
    Frame frame = MakeFrame(Bytes(800 * 3, 0), 0, {0, 0, 800, 1});
    RunEncoder encoder;
    EXPECT_FALSE(EncodeFrame(frame.bytes, 800 * 3, colourCode, encoder).hasData) << int{colourCode};
  }
}

TEST(EncodeFrame, PayloadPastTheBufferIsRefused) {
  // The 20-byte header leaves room for 10 bytes, one fewer than the length passed below.
  Bytes frame(30);
  RunEncoder encoder;
  EXPECT_THROW(EncodeFrame(frame, 11, 4, encoder), std::logic_error);
}

}  // namespace
}  // namespace showcast::protocol
