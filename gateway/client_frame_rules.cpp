/*
 * Judges a received frame by encoding its decoded picture again and comparing the outcome with
 * what arrived. Width and size are tested first, then the picture is laid out behind a header in a
 * scratch buffer and encoded in place. The buffer and the encoder are members reused by every
 * call, so one object must not run two checks at the same time.
 */
#include "gateway/client_frame_rules.h"

#include <algorithm>
#include <cstring>

#include "protocol/frame_encode.h"

namespace showcast::gateway {

using protocol::kFrameHeaderBytes;

ClientFrameRules::ClientFrameRules() : frame_(protocol::kFrameBufferBytes) {}

protocol::DecodeError ClientFrameRules::Check(const protocol::FrameHeader& header,
                                              std::span<const std::uint8_t> payload,
                                              std::span<const std::uint8_t> picture,
                                              std::uint32_t screenWidth, std::uint8_t colourCode) {
  // Timer-driven deltas cover the whole screen and notice-driven ones a band of whole rows.
  if (header.IsDelta() && (header.rect.left != 0 || header.rect.right != screenWidth)) {
    return protocol::DecodeError::DeltaNotFullWidth;
  }
  // Keeps the copy below inside the scratch buffer, whose start is taken by the header.
  if (picture.size() > frame_.size() - kFrameHeaderBytes)
    return protocol::DecodeError::PictureTooLarge;

  // The sender's own last step, run on the picture the frame carries.
  protocol::FrameHeader asCaptured = header;
  // Cleared so that the flag read back after encoding is the encoder's own choice and not the
  // received one.
  asCaptured.flags = static_cast<std::uint8_t>(header.flags & ~protocol::kFlagRaw);
  asCaptured.totalLength = kFrameHeaderBytes + static_cast<std::uint32_t>(picture.size());
  const std::span<std::uint8_t> frame(frame_);
  protocol::WriteFrameHeader(asCaptured, frame.first<kFrameHeaderBytes>());
  std::memcpy(frame.data() + kFrameHeaderBytes, picture.data(), picture.size());
  const protocol::EncodedFrame encoded = protocol::EncodeFrame(
      frame, static_cast<std::uint32_t>(picture.size()), colourCode, encoder_);

  if (!encoded.hasData) return protocol::DecodeError::AllZeroFrame;
  const bool clientSendsRaw = (frame[11] & protocol::kFlagRaw) != 0;
  // A raw frame is decided by the flag alone, without comparing the payload here.
  if (header.IsRaw()) {
    return clientSendsRaw ? protocol::DecodeError::None
                          : protocol::DecodeError::RawPayloadEncodable;
  }
  // The encoded total length counts the header too, so it is subtracted to leave just the tokens.
  const std::span<const std::uint8_t> tokens =
      frame.subspan(kFrameHeaderBytes, encoded.totalLength - kFrameHeaderBytes);
  if (clientSendsRaw || !std::ranges::equal(tokens, payload)) {
    return protocol::DecodeError::NonCanonicalTokens;
  }
  return protocol::DecodeError::None;
}

}  // namespace showcast::gateway
