// Builds the byte stream a client sends, frame by frame, the way the client's pipeline does.
#pragma once

#include <cstdint>
#include <vector>

#include "protocol/frame_format.h"
#include "protocol/run_encode.h"

namespace showcast::gateway::testing {

using Bytes = std::vector<std::uint8_t>;

class ClientStream {
 public:
  ClientStream(std::uint8_t colourCode, std::uint16_t width, std::uint16_t height);

  void Info(std::uint8_t resolutionCode = 1);
  // `picture` is the raw full picture: bottom row first, with the bitmap block for colour code 4.
  void Full(const Bytes& picture);
  // `rows` is the raw picture of a band of whole rows [top, bottom), bottom row first.
  void DeltaBand(const Bytes& rows, std::uint16_t top, std::uint16_t bottom);

  const Bytes& bytes() const { return bytes_; }
  // The screen as the client last captured it: bottom row first, without the bitmap block.
  Bytes ScreenPixels() const;

 private:
  void Send(std::vector<std::uint8_t>& frame, std::uint32_t payloadLength);

  std::uint8_t colourCode_;
  std::uint16_t width_;
  std::uint16_t height_;
  Bytes reference_;
  Bytes bytes_;
  protocol::RunEncoder encoder_;
};

}  // namespace showcast::gateway::testing
