#include "gateway/stream_parser.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace showcast::gateway {
namespace {

using protocol::kFrameHeaderBytes;

// Byte 10 of a frame is the high byte of a length of at most 2 400 000, always 0; in the
// control messages that share the frame's first seven bytes it is a letter.
constexpr std::size_t kKindByte = 10;

bool StartsWith(std::span<const std::uint8_t> bytes, std::string_view text) {
  const std::size_t n = std::min(bytes.size(), text.size());
  return std::memcmp(bytes.data(), text.data(), n) == 0;
}

ParseOutcome Fail(protocol::DecodeError error) {
  return {ParseStatus::Error, {}, error};
}
ParseOutcome NeedMore(std::size_t awaitedBytes = 0) {
  return {ParseStatus::NeedMore, {}, protocol::DecodeError::None, awaitedBytes};
}

ParseOutcome ParseInfo(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < protocol::kInfoMessageBytes) return NeedMore();
  ParseOutcome out{ParseStatus::Complete, {}, protocol::DecodeError::None};
  out.message.kind = MessageKind::Info;
  out.message.size = protocol::kInfoMessageBytes;
  const auto* field = reinterpret_cast<const char*>(bytes.data() + protocol::kInfoMagic.size());
  out.message.password.assign(field, strnlen(field, protocol::kPasswordFieldBytes));
  out.message.resolutionCode = bytes[20];
  out.message.colourCode = bytes[21];
  return out;
}

ParseOutcome ParseControl(std::span<const std::uint8_t> bytes) {
  struct Known {
    std::string_view tag;
    std::size_t size;
    MessageKind kind;
  };
  static constexpr Known kKnown[] = {
      {protocol::kNoDataMessage, protocol::kNoDataMessageBytes, MessageKind::NoData},
      {protocol::kModeChangeTag, protocol::kModeChangeMessageBytes, MessageKind::ModeChange},
      {protocol::kExitMessage, protocol::kExitMessageBytes, MessageKind::Exit},
  };
  for (const Known& known : kKnown) {
    if (!StartsWith(bytes, known.tag)) continue;
    if (bytes.size() < known.size) return NeedMore();
    ParseOutcome out{ParseStatus::Complete, {}, protocol::DecodeError::None};
    out.message.kind = known.kind;
    out.message.size = known.size;
    if (known.kind == MessageKind::ModeChange) {
      out.message.resolutionCode = bytes[17];
      out.message.colourCode = bytes[18];
    }
    return out;
  }
  return Fail(protocol::DecodeError::UnknownMessage);
}

ParseOutcome ParseFrame(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kFrameHeaderBytes) return NeedMore();
  const auto header = protocol::ReadFrameHeader(bytes.first<kFrameHeaderBytes>());
  if (!header) return Fail(protocol::DecodeError::UnknownMessage);
  if (header->totalLength < kFrameHeaderBytes) return Fail(protocol::DecodeError::LengthTooSmall);
  if (header->totalLength > protocol::kFrameBufferBytes)
    return Fail(protocol::DecodeError::LengthTooLarge);
  if ((header->flags & ~(protocol::kFlagDelta | protocol::kFlagRaw)) != 0) {
    return Fail(protocol::DecodeError::BadFlags);
  }
  if (bytes.size() < header->totalLength) return NeedMore(header->totalLength);
  ParseOutcome out{ParseStatus::Complete, {}, protocol::DecodeError::None};
  out.message.kind = MessageKind::Frame;
  out.message.size = header->totalLength;
  out.message.header = *header;
  out.message.payload = bytes.subspan(kFrameHeaderBytes, header->totalLength - kFrameHeaderBytes);
  return out;
}

}  // namespace

ParseOutcome ParseClientMessage(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return NeedMore();
  // A prefix shorter than seven bytes may begin both magics; either way more bytes are needed.
  if (StartsWith(bytes, protocol::kInfoMagic)) return ParseInfo(bytes);
  if (!StartsWith(bytes, protocol::kFrameMagic)) return Fail(protocol::DecodeError::UnknownMessage);
  if (bytes.size() <= kKindByte) return NeedMore();
  return bytes[kKindByte] == 0 ? ParseFrame(bytes) : ParseControl(bytes);
}

}  // namespace showcast::gateway
