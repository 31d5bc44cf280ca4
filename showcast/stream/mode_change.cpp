#include "showcast/stream/mode_change.h"

#include <string>

#include "protocol/frame_format.h"

namespace showcast::stream {
namespace {

// Waits one step unless presenting stops meanwhile; false once it has.
bool WaitStep(StreamingState& state, platform::Clock& clock, platform::Milliseconds step) {
  return !platform::WaitFor(state.stopEvent, step, clock);
}

}  // namespace

bool RunModeChange(StreamingState& state, Session& session, platform::MessageQueue& mainWindow,
                   platform::Clock& clock, const ModeChangeLimits& limits) {
  platform::PostMessage(mainWindow, kModeChangeStartedMessage, 0, 0);
  const auto finish = [&](bool accepted) {
    state.senderParked = 0;
    if (!accepted) {
      state.modeChangePending = 0;
      state.awaitModeAck = 0;
    }
    platform::PostMessage(mainWindow, kModeChangeEndedMessage, accepted ? 1 : 0, 0);
    return accepted;
  };
  // The gateway never confirmed the new mode, so frames in it could not be read: the session
  // ends. The pictures stop before the flags are cleared, so no frame slips out in between.
  const auto giveUp = [&] {
    if (!state.stopEvent.IsSet()) {
      state.goEvent.Reset();
      state.stopEvent.Set();
      mainWindow.Post({kStatusTextMessage, 0, 0, std::string(kModeChangeUnansweredText)});
      platform::PostMessage(mainWindow, kSessionEndedMessage, 0, kModeChangeUnansweredReason);
    }
    return finish(false);
  };
  const auto keepWaiting = [&](int& steps) {
    return ++steps <= limits.maxSteps && WaitStep(state, clock, limits.step);
  };

  int steps = 0;
  while (state.senderParked.load() == 0) {
    if (!keepWaiting(steps)) return giveUp();
  }
  state.senderParked = 0;
  state.goEvent.Reset();
  // Slots are cleared before the refresh is asked for, so the capture it starts is not undone.
  state.ClearFrameSlots();
  state.refreshEvent.Set();

  const protocol::ModeChangeMessage message =
      protocol::BuildModeChangeMessage(state.resolutionCode.load(), state.colourCode.load());
  steps = 0;
  while (state.modeChangePending.load() != 0) {
    session.SendAll(message);
    if (!keepWaiting(steps)) return giveUp();
  }
  steps = 0;
  while (state.awaitModeAck.load() != 0) {
    session.SendNoData();
    if (!keepWaiting(steps)) return giveUp();
  }
  return finish(true);
}

}  // namespace showcast::stream
