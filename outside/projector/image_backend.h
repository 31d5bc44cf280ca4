// Shared by the backends whose screen is a ScreenImage they paint themselves.
#pragma once

#include <cstdint>
#include <span>

#include "outside/projector/capture_backend.h"
#include "outside/projector/screen_image.h"

namespace showcast::projector {

// Converts `rect` of `screen`; any conversion error is a failed capture.
CaptureOutcome CaptureFromImage(const ScreenImage& screen, const protocol::FrameRect& rect,
                                std::uint8_t colourCode, bool fullPicture,
                                std::span<std::uint8_t> out);

}  // namespace showcast::projector
