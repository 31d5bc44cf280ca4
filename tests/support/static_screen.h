// Test helper: the static virtual screen (SHOWCAST_SCREEN=virtual:static) as a gateway shows it
// after one whole picture, for tests that compare a gateway's PNG with what the program captured.
// Needs projector_capture and gateway_server.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "gateway/saved_stream.h"
#include "gateway/screen_rebuilder.h"
#include "outside/projector/virtual_backend.h"
#include "protocol/frame_format.h"

namespace showcast::testing {

// The static virtual screen as the gateway shows it after a whole picture in `colourCode`.
inline std::vector<std::uint8_t> StaticScreenAsShown(std::uint8_t colourCode) {
  projector::VirtualBackend screen(*projector::ParseVirtualScreen("static"), nullptr);
  std::string error;
  EXPECT_TRUE(screen.Open(error)) << error;
  const protocol::FrameRect whole{0, 0, 1024, 768};
  std::vector<std::uint8_t> picture(protocol::kMaxPayloadBytes);
  picture.resize(screen.Capture(whole, colourCode, true, picture).bytesWritten);
  gateway::ScreenRebuilder rebuilt(colourCode);
  std::vector<std::uint8_t> frame(protocol::kFrameHeaderBytes);
  protocol::WriteFrameHeader(
      {static_cast<std::uint32_t>(protocol::kFrameHeaderBytes + picture.size()), protocol::kFlagRaw,
       whole},
      std::span(frame).first<protocol::kFrameHeaderBytes>());
  frame.insert(frame.end(), picture.begin(), picture.end());
  EXPECT_EQ(gateway::ReplayStream(frame, rebuilt).error, protocol::DecodeError::None);
  return rebuilt.ToRgb();
}

}  // namespace showcast::testing
