// Announcing a new picture mode to the gateway while presenting: park the sender, send the
// mode-change message until it is accepted, then wait for the ready record that ends it.
#pragma once

#include <cstdint>

#include "platform/clock.h"
#include "platform/message_queue.h"
#include "showcast/stream/session.h"
#include "showcast/stream/streaming_state.h"

namespace showcast::stream {

// Posted when the handshake starts and ends: the main window disables, then enables again, the
// picture-mode, Stop and Exit buttons.
inline constexpr std::uint32_t kModeChangeStartedMessage = 1303;
inline constexpr std::uint32_t kModeChangeEndedMessage = 1304;

struct ModeChangeLimits {
  platform::Milliseconds step{500};
  // Bounds on each wait of the handshake; a gateway that never answers ends it with false.
  int maxSteps = 40;
};

// Runs on its own thread after the caller set modeChangePending and the new colourCode.
// True when the gateway took the new mode. False when presenting stopped meanwhile, or when the
// gateway never answered within the limits: then the pictures stop (StopEvent), the status
// line says why and the session ends (SessionEnded with kModeChangeUnansweredReason).
bool RunModeChange(StreamingState& state, Session& session, platform::MessageQueue& mainWindow,
                   platform::Clock& clock, const ModeChangeLimits& limits = {});

}  // namespace showcast::stream
