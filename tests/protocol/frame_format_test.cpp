/*
 * Pins the byte layouts of frame headers, control messages and the bitmap block, along with the
 * picture sizes derived from them. Headers and bitmap blocks are written, compared with literal
 * bytes at fixed offsets and read back, so a mistake shared by writer and reader still shows.
 * Control messages are only built and compared.
 */
#include "protocol/frame_format.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "protocol/bitmap_block.h"

namespace showcast::protocol {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(FrameHeader, DeltaBandHeaderHasTheWireLayout) {
  const FrameHeader header{101, kFlagDelta, {0, 100, 800, 104}};
  std::array<std::uint8_t, kFrameHeaderBytes> bytes{};
  WriteFrameHeader(header, bytes);
  // Seven tag bytes come first, then the total length in four little-endian bytes: the 0x65 is
  // 101, not a letter of the tag. The flags sit at byte 11 and the four 16-bit rectangle edges
  // fill bytes 12 to 19.
  const Bytes expected = {0x4B, 0x52, 0x42, 0x53, 0x68, 0x6F, 0x77, 0x65, 0x00, 0x00,
                          0x00, 0x01, 0x00, 0x00, 0x64, 0x00, 0x20, 0x03, 0x68, 0x00};
  EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), expected);
  EXPECT_EQ(ReadFrameHeader(bytes), header);

  // This is the largest raw picture, 1024 x 768 x 3 bytes, plus the 20-byte header. It stays below
  // 2^24, so byte 10, the top byte of the length, remains zero.
  WriteFrameTotalLength(bytes, 2'359'316);
  EXPECT_EQ(ReadFrameHeader(bytes)->totalLength, 2'359'316u);
  EXPECT_EQ(bytes[10], 0) << "byte 10 of any frame within the buffer limit is zero";
}

TEST(FrameHeader, ReadRefusesOtherMagic) {
  std::array<std::uint8_t, kFrameHeaderBytes> bytes{};
  WriteFrameHeader({}, bytes);
  // With this byte the tag starts like that of the info message, which must not pass for a frame.
  bytes[3] = 'I';
  EXPECT_FALSE(ReadFrameHeader(bytes).has_value());
}

TEST(ControlMessages, InfoCarriesPaddedPasswordAndCodes) {
  const InfoMessage info = BuildInfoMessage("abc", 1, 4);
  Bytes expected = {0x4B, 0x52, 0x42, 0x49, 0x6E, 0x66, 0x6F, 'a', 'b', 'c'};
  // Seven tag bytes and a 13-byte password field end at byte 20, where the two codes follow.
  expected.resize(20, 0);
  expected.push_back(1);
  expected.push_back(4);
  EXPECT_EQ(Bytes(info.begin(), info.end()), expected);
}

TEST(ControlMessages, InfoCutsPasswordAtThirteenBytes) {
  const InfoMessage info = BuildInfoMessage("0123456789ABCDEF", 0, 8);
  // A password that fills the field has no terminating zero; the next byte is already the first
  // code.
  EXPECT_EQ(std::string(info.begin() + 7, info.begin() + 20), "0123456789ABC");
  EXPECT_EQ(info[20], 0);
  EXPECT_EQ(info[21], 8);
}

TEST(ControlMessages, ModeChangeAndFixedTexts) {
  const ModeChangeMessage change = BuildModeChangeMessage(1, 16);
  EXPECT_EQ(std::string(change.begin(), change.begin() + 17), "KRBShowChangeMode");
  EXPECT_EQ(change[17], 1);
  EXPECT_EQ(change[18], 16);
  EXPECT_EQ(kNoDataMessage.size(), kNoDataMessageBytes);
  EXPECT_EQ(kExitMessage.size(), kExitMessageBytes);
  // A receiver tells these from frames by byte 10, which must be a letter in each.
  EXPECT_NE(kNoDataMessage[10], 0);
  // This tag opens with the same seven bytes as a frame header, so the tag alone cannot tell the
  // two apart.
  EXPECT_NE(kModeChangeTag[10], 0);
  EXPECT_NE(kExitMessage[10], 0);
}

TEST(RawPictureBytes, SizesOfFullAndDeltaPictures) {
  struct Case {
    std::uint8_t colourCode;
    FrameRect rect;
    bool full;
    std::uint32_t bytes;
  };
  // Colour codes 4, 8 and 16 take one, two and three bytes a pixel. Only a full picture at code 4
  // adds the 1078-byte bitmap block, 54 header bytes plus 256 x 4 of palette. An unknown code such
  // as 17 gives 0.
  const Case cases[] = {
      {4, {0, 0, 800, 600}, true, 1078 + 480'000}, {4, {0, 0, 800, 600}, false, 480'000},
      {8, {0, 0, 800, 600}, true, 960'000},        {16, {0, 0, 1024, 768}, true, 2'359'296},
      {8, {0, 100, 800, 104}, false, 6'400},       {17, {0, 0, 800, 600}, true, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RawPictureBytes(c.colourCode, c.rect, c.full), c.bytes)
        << "colour code " << int{c.colourCode};
  }
  // Even sent raw, the largest picture fits the frame buffer with its header.
  EXPECT_LE(RawPictureBytes(16, {0, 0, 1024, 768}, true) + kFrameHeaderBytes, kFrameBufferBytes);
}

TEST(BitmapBlock, WritesSizeFieldsAndPaletteThatReadBack) {
  Palette palette{};
  for (std::size_t i = 0; i < palette.size(); ++i) {
    // The three parts of an entry differ, so swapped colours would show: entry 3 is 3, 252, 7 and
    // is stored as 7, 252, 3.
    palette[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), 7};
  }
  std::array<std::uint8_t, kBitmapBlockBytes> block{};
  WriteBitmapBlock(block, 1024, 768, palette);
  EXPECT_EQ(block[0], 'B');
  EXPECT_EQ(block[1], 'M');
  const BitmapBlockInfo info = ReadBitmapBlock(block);
  // 1024 x 768 = 786432 pixels of one byte, plus the 1078-byte block.
  EXPECT_EQ(info.fileSize, 787'510u);
  EXPECT_EQ(info.width, 1024);
  EXPECT_EQ(info.height, 768);
  EXPECT_EQ(info.palette, palette);
  // The colour table is in blue, green, red, reserved order.
  EXPECT_EQ(block[54 + 4 * 3 + 0], 7);
  EXPECT_EQ(block[54 + 4 * 3 + 2], 3);

  FixBitmapBlockSize(block, 800, 150);
  const BitmapBlockInfo fixed = ReadBitmapBlock(block);
  EXPECT_EQ(fixed.fileSize, 800u * 150 + 1078);
  EXPECT_EQ(fixed.width, 800);
  EXPECT_EQ(fixed.height, 150);
  // 120000 does not fit in 16 bits, so three bytes of the little-endian field are joined.
  EXPECT_EQ(block[34] | (block[35] << 8) | (block[36] << 16), 800 * 150)
      << "the image size follows the picture too";
}

}  // namespace
}  // namespace showcast::protocol
