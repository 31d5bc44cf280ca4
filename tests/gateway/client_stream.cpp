/*
 * Turns raw pictures into the bytes a client would send and collects them in bytes_. Full and
 * DeltaBand build a frame with room for its header, and both end in Send, which encodes it or puts
 * the no-data message in its place. They share reference_, the picture that deltas are taken
 * against, so Full has to come before the first DeltaBand.
 */
#include "tests/gateway/client_stream.h"

#include <stdexcept>

#include "protocol/frame_encode.h"
#include "protocol/xor_delta.h"

namespace showcast::gateway::testing {

using namespace showcast::protocol;

ClientStream::ClientStream(std::uint8_t colourCode, std::uint16_t width, std::uint16_t height)
    : colourCode_(colourCode), width_(width), height_(height) {}

void ClientStream::Info(std::uint8_t resolutionCode) {
  const InfoMessage info = BuildInfoMessage("secret", resolutionCode, colourCode_);
  bytes_.insert(bytes_.end(), info.begin(), info.end());
}

void ClientStream::Full(const Bytes& picture) {
  reference_ = picture;
  Bytes frame(kFrameHeaderBytes);
  frame.insert(frame.end(), picture.begin(), picture.end());
  WriteFrameHeader({static_cast<std::uint32_t>(frame.size()), 0, {0, 0, width_, height_}},
                   std::span(frame).first<kFrameHeaderBytes>());
  Send(frame, static_cast<std::uint32_t>(picture.size()));
}

void ClientStream::DeltaBand(const Bytes& rows, std::uint16_t top, std::uint16_t bottom) {
  Bytes frame(kFrameHeaderBytes);
  frame.insert(frame.end(), rows.begin(), rows.end());
  // The bitmap block is skipped in the reference because a band consists of pixel rows alone.
  const std::size_t blockBytes = colourCode_ == 4 ? kBitmapBlockBytes : 0;
  // The reference is passed as a writable span, and DeltaBand has no other step that could bring
  // it up to date.
  const int ok = XorDelta(
      frame.data() + kFrameHeaderBytes, std::span(reference_).subspan(blockBytes),
      static_cast<std::uint32_t>(rows.size()), width_, bottom, {width_, height_, colourCode_});
  // Thrown before Send, so a bad band adds nothing to the stream.
  if (ok != 1) throw std::logic_error("band outside the reference picture");
  WriteFrameHeader({static_cast<std::uint32_t>(frame.size()), kFlagDelta, {0, top, width_, bottom}},
                   std::span(frame).first<kFrameHeaderBytes>());
  Send(frame, static_cast<std::uint32_t>(rows.size()));
}

void ClientStream::Send(std::vector<std::uint8_t>& frame, std::uint32_t payloadLength) {
  const EncodedFrame encoded = EncodeFrame(frame, payloadLength, colourCode_, encoder_);
  if (!encoded.hasData) {
    bytes_.insert(bytes_.end(), kNoDataMessage.begin(), kNoDataMessage.end());
    return;
  }
  // The frame buffer can be longer than the encoded frame, so only totalLength bytes are sent.
  bytes_.insert(bytes_.end(), frame.begin(), frame.begin() + encoded.totalLength);
}

Bytes ClientStream::ScreenPixels() const {
  const std::size_t blockBytes = colourCode_ == 4 ? kBitmapBlockBytes : 0;
  return Bytes(reference_.begin() + static_cast<std::ptrdiff_t>(blockBytes), reference_.end());
}

}  // namespace showcast::gateway::testing
