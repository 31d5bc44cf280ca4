// Splits the bytes a client sends on its session into frames and control messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "protocol/decode_error.h"
#include "protocol/frame_format.h"

namespace showcast::gateway {

enum class MessageKind {
  None = 0,
  Frame,
  Info,
  NoData,
  ModeChange,
  Exit,
};

struct ClientMessage {
  MessageKind kind = MessageKind::None;
  std::size_t size = 0;                   // bytes the message takes in the stream
  protocol::FrameHeader header;           // Frame
  std::span<const std::uint8_t> payload;  // Frame: totalLength - 20 bytes, views the input
  std::string password;                   // Info: up to 13 characters
  std::uint8_t resolutionCode = 0;        // Info, ModeChange
  std::uint8_t colourCode = 0;            // Info, ModeChange
};

enum class ParseStatus {
  Complete,  // `message` is whole; drop message.size bytes and parse on
  NeedMore,  // the bytes so far begin a valid message
  Error,     // `error` says why; the stream cannot be read on
};

struct ParseOutcome {
  ParseStatus status = ParseStatus::NeedMore;
  ClientMessage message;
  protocol::DecodeError error = protocol::DecodeError::None;
  // NeedMore: the length of a frame whose header is whole; 0 for any other message.
  std::size_t awaitedBytes = 0;
};

// Reads the message at the start of `bytes`. A frame header's length and flags are checked as
// soon as its 20 bytes are there, so a hostile length is refused before its payload is awaited.
ParseOutcome ParseClientMessage(std::span<const std::uint8_t> bytes);

}  // namespace showcast::gateway
