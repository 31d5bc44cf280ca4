// Byte layouts of everything the client writes on the session socket: picture frames and control
// messages.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace showcast::protocol {

// The frame buffer holds header and payload; no frame may be longer.
inline constexpr std::uint32_t kFrameBufferBytes = 2'400'000;
inline constexpr std::uint32_t kFrameHeaderBytes = 20;
inline constexpr std::uint32_t kMaxPayloadBytes = kFrameBufferBytes - kFrameHeaderBytes;
// Device-independent bitmap file header, info header and a 256-entry colour table.
inline constexpr std::uint32_t kBitmapBlockBytes = 1078;
inline constexpr std::uint32_t kPaletteEntries = 256;
inline constexpr std::uint32_t kBitmapBlockPaletteOffset = 54;

inline constexpr std::string_view kFrameMagic = "KRBShow";
inline constexpr std::string_view kInfoMagic = "KRBInfo";
inline constexpr std::string_view kNoDataMessage = "KRBShowNoData";
inline constexpr std::string_view kModeChangeTag = "KRBShowChangeMode";
inline constexpr std::string_view kExitMessage = "KRBShowEXIT";

inline constexpr std::size_t kInfoMessageBytes = 22;
inline constexpr std::size_t kNoDataMessageBytes = 13;
inline constexpr std::size_t kModeChangeMessageBytes = 19;
inline constexpr std::size_t kExitMessageBytes = 11;
inline constexpr std::size_t kPasswordFieldBytes = 13;

// Frame flags: bit 0 delta, bit 1 raw payload; bits 2-7 are always zero.
inline constexpr std::uint8_t kFlagDelta = 0x01;
inline constexpr std::uint8_t kFlagRaw = 0x02;

// Picture modes as announced by colourCode; only these three produce frames.
enum class ColourCode : std::uint8_t {
  Palette8 = 4,
  Rgb16 = 8,
  Rgb24 = 16,
};

// Bytes per pixel of a streamed colour code, or 0 for codes that are never streamed.
constexpr int BytesPerPixel(std::uint8_t colourCode) {
  switch (colourCode) {
    case 4:
      return 1;
    case 8:
      return 2;
    case 16:
      return 3;
    default:
      return 0;
  }
}

// Screen rectangle in pixels; right and bottom are exclusive.
struct FrameRect {
  std::uint16_t left = 0;
  std::uint16_t top = 0;
  std::uint16_t right = 0;
  std::uint16_t bottom = 0;

  std::uint32_t Width() const { return right > left ? right - left : 0u; }
  std::uint32_t Height() const { return bottom > top ? bottom - top : 0u; }
  friend bool operator==(const FrameRect&, const FrameRect&) = default;
};

struct FrameHeader {
  std::uint32_t totalLength = kFrameHeaderBytes;  // header plus payload
  std::uint8_t flags = 0;
  FrameRect rect;

  bool IsDelta() const { return (flags & kFlagDelta) != 0; }
  bool IsRaw() const { return (flags & kFlagRaw) != 0; }
  friend bool operator==(const FrameHeader&, const FrameHeader&) = default;
};

// Writes the 20 header bytes (magic included) to out.
void WriteFrameHeader(const FrameHeader& header, std::span<std::uint8_t, kFrameHeaderBytes> out);
// Reads a header whose magic matches; fields are taken as they stand, unchecked.
std::optional<FrameHeader> ReadFrameHeader(std::span<const std::uint8_t, kFrameHeaderBytes> in);
// Rewrites only the totalLength field of a header already in place.
void WriteFrameTotalLength(std::span<std::uint8_t, kFrameHeaderBytes> header,
                           std::uint32_t totalLength);

using InfoMessage = std::array<std::uint8_t, kInfoMessageBytes>;
using ModeChangeMessage = std::array<std::uint8_t, kModeChangeMessageBytes>;

// The info message; the password is cut to its first 13 bytes and padded with zeros.
InfoMessage BuildInfoMessage(std::string_view password, std::uint8_t resolutionCode,
                             std::uint8_t colourCode);
ModeChangeMessage BuildModeChangeMessage(std::uint8_t resolutionCode, std::uint8_t colourCode);

// Length of the raw picture of a rectangle; a full colour-code-4 picture carries the bitmap block.
std::uint32_t RawPictureBytes(std::uint8_t colourCode, const FrameRect& rect, bool fullPicture);

}  // namespace showcast::protocol
