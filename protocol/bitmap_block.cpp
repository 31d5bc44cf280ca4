/*
 * Builds, parses and resizes the header block as little-endian fields at fixed offsets.
 * WriteBitmapBlock clears the block, fills the constant fields and leaves the size-dependent ones
 * to FixBitmapBlockSize, so a new block and a resized one get their sizes the same way.
 * ReadBitmapBlock undoes the palette's byte order and checks nothing.
 */
#include "protocol/bitmap_block.h"

#include <cstring>

#include "protocol/little_endian.h"

namespace showcast::protocol {
namespace {
constexpr std::uint32_t kFileHeaderBytes = 14;
constexpr std::uint32_t kInfoHeaderBytes = 40;
constexpr std::uint32_t kFileSizeOffset = 2;
constexpr std::uint32_t kWidthOffset = 18;
constexpr std::uint32_t kHeightOffset = 22;
constexpr std::uint32_t kImageSizeOffset = 34;
}  // namespace

void WriteBitmapBlock(std::span<std::uint8_t, kBitmapBlockBytes> out, std::uint32_t width,
                      std::uint32_t height, const Palette& palette) {
  std::uint8_t* p = out.data();
  // Fields not stored below, such as the compression type, have to read as zero, so this must come
  // before every store.
  std::memset(p, 0, kBitmapBlockBytes);
  p[0] = 'B';
  p[1] = 'M';
  StoreLe32(p + 10, kBitmapBlockBytes);  // offset of the pixels
  StoreLe32(p + kFileHeaderBytes, kInfoHeaderBytes);
  StoreLe16(p + 26, 1);  // planes
  StoreLe16(p + 28, 8);  // bits per pixel
  StoreLe32(p + 46, kPaletteEntries);
  FixBitmapBlockSize(out, width, height);
  std::uint8_t* table = p + kBitmapBlockPaletteOffset;
  for (const Rgb& c : palette) {
    // Table entries are blue, green, red, zero; 256 of them from offset 54 end exactly at 1078.
    table[0] = c.b;
    table[1] = c.g;
    table[2] = c.r;
    table[3] = 0;
    table += 4;
  }
}

BitmapBlockInfo ReadBitmapBlock(std::span<const std::uint8_t, kBitmapBlockBytes> in) {
  BitmapBlockInfo info;
  const std::uint8_t* p = in.data();
  info.fileSize = LoadLe32(p + kFileSizeOffset);
  info.width = static_cast<std::int32_t>(LoadLe32(p + kWidthOffset));
  info.height = static_cast<std::int32_t>(LoadLe32(p + kHeightOffset));
  const std::uint8_t* table = p + kBitmapBlockPaletteOffset;
  for (Rgb& c : info.palette) {
    c = {table[2], table[1], table[0]};
    table += 4;
  }
  return info;
}

void FixBitmapBlockSize(std::span<std::uint8_t, kBitmapBlockBytes> block, std::uint32_t width,
                        std::uint32_t height) {
  // An 800 x 600 picture gives 480000 image bytes and a file size of 481078.
  StoreLe32(block.data() + kFileSizeOffset, width * height + kBitmapBlockBytes);
  StoreLe32(block.data() + kImageSizeOffset, width * height);
  StoreLe32(block.data() + kWidthOffset, width);
  StoreLe32(block.data() + kHeightOffset, height);
}

}  // namespace showcast::protocol
