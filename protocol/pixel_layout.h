// How a pixel of each streamed colour code is laid out in bytes, shared by capture and decoding.
#pragma once

#include <cstdint>

namespace showcast::protocol {

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Colour code 8: 5-6-5, red in the high bits, stored little-endian.
inline std::uint16_t PackRgb565(Rgb c) {
  return static_cast<std::uint16_t>(((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3));
}
// Expands to 8 bits per channel by repeating the high bits, so white stays white.
inline Rgb UnpackRgb565(std::uint16_t v) {
  const auto r5 = static_cast<std::uint8_t>((v >> 11) & 0x1F);
  const auto g6 = static_cast<std::uint8_t>((v >> 5) & 0x3F);
  const auto b5 = static_cast<std::uint8_t>(v & 0x1F);
  return {static_cast<std::uint8_t>((r5 << 3) | (r5 >> 2)),
          static_cast<std::uint8_t>((g6 << 2) | (g6 >> 4)),
          static_cast<std::uint8_t>((b5 << 3) | (b5 >> 2))};
}

// Colour code 16: three bytes blue, green, red, as in a 24-bit device-independent bitmap.
inline constexpr int kRgb24Blue = 0;
inline constexpr int kRgb24Green = 1;
inline constexpr int kRgb24Red = 2;

}  // namespace showcast::protocol
