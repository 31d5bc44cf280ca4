/*
 * Builds client messages as byte vectors with the protocol's own writers, so tests send what a
 * real client would encode; Join strings them into one stream.
 */
#include "tests/gateway/wire_bytes.h"

#include <span>

#include "protocol/frame_format.h"

namespace showcast::gateway::testing {

using namespace showcast::protocol;

Bytes TextBytes(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// The resolution code is fixed at 1; tests vary just the password and colour code.
Bytes InfoBytes(std::string_view password, std::uint8_t colourCode) {
  const InfoMessage info = BuildInfoMessage(password, 1, colourCode);
  return Bytes(info.begin(), info.end());
}

Bytes ModeChangeBytes(std::uint8_t colourCode) {
  const ModeChangeMessage change = BuildModeChangeMessage(1, colourCode);
  return Bytes(change.begin(), change.end());
}

Bytes NoDataBytes() {
  return TextBytes(kNoDataMessage);
}
Bytes ExitBytes() {
  return TextBytes(kExitMessage);
}

Bytes RawFullFrame(std::uint16_t width, std::uint16_t height, const Bytes& pixels) {
  Bytes frame(kFrameHeaderBytes);
  frame.insert(frame.end(), pixels.begin(), pixels.end());
  // Written after the pixels are appended, because the total covers both: 4 pixel bytes after the
  // 20-byte header give 24. `pixels` is not checked against the width and height.
  WriteFrameHeader({static_cast<std::uint32_t>(frame.size()), kFlagRaw, {0, 0, width, height}},
                   std::span(frame).first<kFrameHeaderBytes>());
  return frame;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

}  // namespace showcast::gateway::testing
