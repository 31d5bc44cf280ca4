#include "showcast/stream/streaming_state.h"

#include <gtest/gtest.h>

namespace showcast::stream {
namespace {

// The sender took frame A out of the buffer; before A finished going out, the gateway asked for
// a refresh and the refresh picture R landed in the buffer. A's send must neither free R's slot
// nor end R's capture request, or R would be lost or a tick would capture over it.
TEST(StreamingState, AFrameSentAcrossARefreshLeavesTheRefreshPictureWaiting) {
  StreamingState state;
  state.capturePending = 1;
  state.FillCaptureSlot();
  const auto frameA = state.FilledSendSlotEpoch();
  ASSERT_TRUE(frameA);

  state.ClearFrameSlots(true);
  EXPECT_FALSE(state.FilledSendSlotEpoch()) << "the refresh dropped A's slot";
  EXPECT_EQ(state.capturePending.load(), 1u) << "the refresh capture is pending at once";
  state.FillCaptureSlot();

  state.EndCaptureRequest(*frameA);
  state.ReleaseSendSlot(*frameA);
  EXPECT_EQ(state.capturePending.load(), 1u);
  const auto frameR = state.FilledSendSlotEpoch();
  ASSERT_TRUE(frameR) << "R still waits in the send slot";
  EXPECT_NE(*frameR, *frameA);

  state.EndCaptureRequest(*frameR);
  state.ReleaseSendSlot(*frameR);
  EXPECT_EQ(state.capturePending.load(), 0u);
  EXPECT_EQ(state.filledSlots.load(), 0);
  EXPECT_EQ(state.sendSlot.load(), state.captureSlot.load()) << "the next capture goes next";
}

}  // namespace
}  // namespace showcast::stream
