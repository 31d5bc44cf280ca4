// The state the session, the picture threads and the main window share while presenting.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/event.h"

namespace showcast::stream {

// Window messages the session posts to the main window.
inline constexpr std::uint32_t kSessionEndedMessage = 1127;
inline constexpr std::uint32_t kRoundTripMessage = 1147;
// The program's own notices: a status line to show (in the message's text), and the gateway's
// acceptance, whose screen changes and timers belong to the main thread.
inline constexpr std::uint32_t kStatusTextMessage = 1300;
inline constexpr std::uint32_t kPresentationAcceptedMessage = 1301;

// Reasons carried by the session-ended message: wParam 262 alone is acted on differently.
inline constexpr std::uintptr_t kPasswordRefusedReason = 262;
inline constexpr std::uintptr_t kWaitFailedReason = 264;
inline constexpr std::intptr_t kReceiverEndedReason = 261;
inline constexpr std::intptr_t kWriteFailedReason = 260;
// The program's own: the gateway never confirmed a new picture mode.
inline constexpr std::intptr_t kModeChangeUnansweredReason = 265;
inline constexpr std::string_view kModeChangeUnansweredText =
    "The gateway did not take the new picture mode";

struct StreamingState {
  platform::ManualResetEvent stopEvent;
  platform::ManualResetEvent refreshEvent;
  platform::ManualResetEvent goEvent;
  platform::ManualResetEvent captureEvent;
  // Set whenever a capture fills a slot, so a sender with a ready record waits for the frame
  // instead of polling for it.
  platform::ManualResetEvent slotFilledEvent;
  platform::ManualResetEvent infoRequestEvent;

  std::atomic<std::uint32_t> incrementalMode{0};
  std::atomic<std::uint32_t> capturePending{0};
  std::atomic<std::uint32_t> paused{0};
  std::atomic<std::uint32_t> modeChangePending{0};
  std::atomic<std::uint32_t> awaitModeAck{0};
  std::atomic<std::uint32_t> senderParked{0};
  // A frame or no-data message went and the gateway's ready record for it has not come yet.
  std::atomic<std::uint32_t> readyOwed{0};
  // Slots are 1, 2 or 4 and advance 1 -> 2 -> 4 -> 1; filledSlots is a mask of them.
  std::atomic<std::uint8_t> captureSlot{1};
  std::atomic<std::uint8_t> sendSlot{1};
  std::atomic<std::uint8_t> filledSlots{0};

  std::atomic<std::uint32_t> passwordAccepted{1};
  std::atomic<std::uint32_t> sendStartTick{0};
  std::atomic<std::uint32_t> roundTripMs{0};

  std::atomic<std::uint8_t> resolutionCode{1};
  std::atomic<std::uint8_t> colourCode{4};

  // No frame in flight: the state a session ends or a refresh starts in. A refresh passes
  // captureFollows, so that its capture is pending from the same instant the slots empty and no
  // tick slips a capture in between.
  void ClearFrameSlots(bool captureFollows = false) {
    std::lock_guard lock(slotsMutex_);
    ++slotEpoch_;
    filledSlots = 0;
    captureSlot = 1;
    sendSlot = 1;
    incrementalMode = 0;
    capturePending = captureFollows ? 1 : 0;
  }
  // Marks the capture slot filled and moves to the next one.
  void FillCaptureSlot() {
    {
      std::lock_guard lock(slotsMutex_);
      filledSlots = static_cast<std::uint8_t>(filledSlots | captureSlot);
      captureSlot = NextSlot(captureSlot);
    }
    slotFilledEvent.Set();
  }
  // Which clearing of the slots the frame in the send slot belongs to, if a frame waits there.
  // Checked and read together: a refresh in between would otherwise pair an old frame with the
  // new epoch, and sending it would then free the refresh's own slot.
  std::optional<std::uint32_t> FilledSendSlotEpoch() {
    std::lock_guard lock(slotsMutex_);
    if ((filledSlots & sendSlot) == 0) return std::nullopt;
    return slotEpoch_;
  }
  // A frame of `epoch` has left the frame buffer, so the capture request it answered is over;
  // unless the slots were cleared meanwhile, when the pending request is a refresh's, whose
  // frame still waits in the buffer.
  void EndCaptureRequest(std::uint32_t epoch) {
    std::lock_guard lock(slotsMutex_);
    if (epoch == slotEpoch_) capturePending = 0;
  }
  // Frees the send slot after its frame went out, unless a refresh or the session's end cleared
  // the slots meanwhile: their new frame must not be dropped in place of the old one.
  void ReleaseSendSlot(std::uint32_t epoch) {
    std::lock_guard lock(slotsMutex_);
    if (epoch != slotEpoch_) return;
    filledSlots = static_cast<std::uint8_t>(filledSlots & ~sendSlot);
    sendSlot = NextSlot(sendSlot);
  }
  static std::uint8_t NextSlot(std::uint8_t slot) {
    return slot == 4 ? std::uint8_t{1} : static_cast<std::uint8_t>(slot << 1);
  }

 private:
  std::mutex slotsMutex_;
  std::uint32_t slotEpoch_ = 0;
};

}  // namespace showcast::stream
