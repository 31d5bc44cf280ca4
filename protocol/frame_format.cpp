/*
 * Lays out and parses the client's messages at fixed byte offsets, and works out raw picture
 * sizes. Writers store the magic or tag first and the fields after it. ReadFrameHeader mirrors
 * WriteFrameHeader offset for offset, so the two have to change together.
 */
#include "protocol/frame_format.h"

#include <algorithm>
#include <cstring>

#include "protocol/little_endian.h"

namespace showcast::protocol {

void WriteFrameHeader(const FrameHeader& header, std::span<std::uint8_t, kFrameHeaderBytes> out) {
  std::memcpy(out.data(), kFrameMagic.data(), kFrameMagic.size());
  StoreLe32(out.data() + 7, header.totalLength);
  out[11] = header.flags;
  StoreLe16(out.data() + 12, header.rect.left);
  StoreLe16(out.data() + 14, header.rect.top);
  StoreLe16(out.data() + 16, header.rect.right);
  StoreLe16(out.data() + 18, header.rect.bottom);
}

std::optional<FrameHeader> ReadFrameHeader(std::span<const std::uint8_t, kFrameHeaderBytes> in) {
  // The no-data, mode-change and exit messages begin with these same seven bytes, so a match alone
  // does not prove a frame; callers must rule those out.
  if (std::memcmp(in.data(), kFrameMagic.data(), kFrameMagic.size()) != 0) return std::nullopt;
  FrameHeader header;
  header.totalLength = LoadLe32(in.data() + 7);
  header.flags = in[11];
  header.rect.left = LoadLe16(in.data() + 12);
  header.rect.top = LoadLe16(in.data() + 14);
  header.rect.right = LoadLe16(in.data() + 16);
  header.rect.bottom = LoadLe16(in.data() + 18);
  return header;
}

void WriteFrameTotalLength(std::span<std::uint8_t, kFrameHeaderBytes> header,
                           std::uint32_t totalLength) {
  StoreLe32(header.data() + 7, totalLength);
}

InfoMessage BuildInfoMessage(std::string_view password, std::uint8_t resolutionCode,
                             std::uint8_t colourCode) {
  InfoMessage message{};
  std::memcpy(message.data(), kInfoMagic.data(), kInfoMagic.size());
  // Offsets 7 to 19 hold the password, right up to the resolution code at 20; a 13-byte password
  // leaves no terminating zero.
  const std::size_t passwordBytes = std::min(password.size(), kPasswordFieldBytes);
  std::memcpy(message.data() + kInfoMagic.size(), password.data(), passwordBytes);
  message[20] = resolutionCode;
  message[21] = colourCode;
  return message;
}

ModeChangeMessage BuildModeChangeMessage(std::uint8_t resolutionCode, std::uint8_t colourCode) {
  ModeChangeMessage message{};
  std::memcpy(message.data(), kModeChangeTag.data(), kModeChangeTag.size());
  message[17] = resolutionCode;
  message[18] = colourCode;
  return message;
}

std::uint32_t RawPictureBytes(std::uint8_t colourCode, const FrameRect& rect, bool fullPicture) {
  // Widened before multiplying so that the clamp at the end sees the true size; in 32 bits an
  // oversized picture could wrap to a small one.
  const auto pixels = static_cast<std::uint64_t>(rect.Width()) * rect.Height();
  // A colour code that is never streamed gives 0 bytes here; 800 x 600 in code 8 gives 960000.
  std::uint64_t bytes = pixels * static_cast<std::uint64_t>(BytesPerPixel(colourCode));
  if (fullPicture && colourCode == static_cast<std::uint8_t>(ColourCode::Palette8)) {
    bytes += kBitmapBlockBytes;
  }
  // 65535 x 65535 x 3 plus the block still fits 64 bits; callers bound it by the frame buffer.
  return bytes > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(bytes);
}

}  // namespace showcast::protocol
