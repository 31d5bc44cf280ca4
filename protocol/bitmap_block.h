// The 1078-byte bitmap header block that opens a full colour-code-4 picture and carries its
// palette.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "protocol/frame_format.h"
#include "protocol/pixel_layout.h"

namespace showcast::protocol {

using Palette = std::array<Rgb, kPaletteEntries>;

// Writes file header, info header (8 bits per pixel, bottom-up) and colour table.
void WriteBitmapBlock(std::span<std::uint8_t, kBitmapBlockBytes> out, std::uint32_t width,
                      std::uint32_t height, const Palette& palette);

// The fields a receiver relies on: the picture size the block claims and its colour table.
struct BitmapBlockInfo {
  std::uint32_t fileSize = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  Palette palette{};
};
BitmapBlockInfo ReadBitmapBlock(std::span<const std::uint8_t, kBitmapBlockBytes> in);

// Makes the block describe a picture of width x height, as after stitching strips together.
void FixBitmapBlockSize(std::span<std::uint8_t, kBitmapBlockBytes> block, std::uint32_t width,
                        std::uint32_t height);

}  // namespace showcast::protocol
