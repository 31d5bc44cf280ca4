#include "showcast/stream/pipeline.h"

#include <cerrno>
#include <chrono>
#include <new>
#include <optional>

#include "protocol/frame_format.h"
#include "protocol/xor_delta.h"
#include "showcast/stream/window_moves.h"

namespace showcast::stream {
namespace {

using platform::Milliseconds;

// The capture thread's wait is bounded only so that a lost stop could never hang it.
constexpr Milliseconds kCaptureWait{1000};
constexpr Milliseconds kSenderWait{10};
constexpr Milliseconds kParkedWait{1000};
// How long a refresh's picture waits for the ready record owed for the frame before it.
constexpr auto kOwedReadyWait = std::chrono::milliseconds(1000);
constexpr std::uint32_t kNoticeFullScreenMs = 1500;
constexpr std::uint32_t kArmMs = 100;

// Adds the time from its making to its end to one stage's total.
class StageTimer {
 public:
  explicit StageTimer(std::atomic<std::uint64_t>& totalNs)
      : totalNs_(totalNs), start_(std::chrono::steady_clock::now()) {}
  ~StageTimer() {
    totalNs_ += static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                               std::chrono::steady_clock::now() - start_)
                                               .count());
  }
  StageTimer(const StageTimer&) = delete;
  StageTimer& operator=(const StageTimer&) = delete;

 private:
  std::atomic<std::uint64_t>& totalNs_;
  const std::chrono::steady_clock::time_point start_;
};

}  // namespace

CaptureTimers TimersFor(const PresentationSettings& settings) {
  if (settings.timerPolling != 0) return {settings.pollIntervalMs, 0};
  return {kNoticeFullScreenMs, kArmMs};
}

Pipeline::Pipeline(StreamingState& state, Session& session, CapturePort& capture,
                   platform::MessageQueue& mainWindow, const PresentationSettings& settings,
                   std::int32_t screenWidthPx, std::int32_t screenHeightPx)
    : state_(state),
      session_(session),
      capture_(capture),
      mainWindow_(mainWindow),
      settings_(settings),
      screenRect_{0, 0, screenWidthPx, screenHeightPx},
      frameBuffer_(protocol::kFrameBufferBytes),
      referenceFrame_(protocol::kFrameBufferBytes) {}

Pipeline::~Pipeline() {
  Stop();
}

void Pipeline::Start() {
  state_.stopEvent.Reset();
  // A frame left from an earlier session went with that session's slots.
  frameWaiting_ = false;
  refreshHeld_ = false;
  state_.readyOwed = 0;
  sender_ = std::thread([this] { SenderLoop(); });
  capturer_ = std::thread([this] { CaptureLoop(); });
}

void Pipeline::Stop() {
  state_.stopEvent.Set();
  if (capturer_.joinable()) capturer_.join();
  if (sender_.joinable()) sender_.join();
}

bool Pipeline::CaptureSlotFilled() const {
  return (state_.filledSlots.load() & state_.captureSlot.load()) != 0;
}

void Pipeline::OnCaptureTick() {
  if (settings_.timerPolling != 0) {
    if (state_.capturePending.load() != 0 || state_.paused.load() != 0) return;
    state_.capturePending = 1;
    if (CaptureSlotFilled()) {
      state_.capturePending = 0;
      return;
    }
    state_.captureEvent.Set();
    return;
  }
  std::lock_guard lock(rectsMutex_);
  if (state_.capturePending.load() != 0) {
    pendingRect_ = screenRect_;
    return;
  }
  state_.capturePending = 1;
  if (CaptureSlotFilled()) {
    state_.capturePending = 0;
    pendingRect_ = screenRect_;
    return;
  }
  captureRect_ = screenRect_;
  state_.captureEvent.Set();
}

void Pipeline::OnArmTick() {
  captureArmed_ = 1;
}

void Pipeline::OnDrawNotice(std::uintptr_t wParam, std::intptr_t lParam) {
  // The windows are asked outside the lock: each question is a round trip to the window system,
  // and the capture thread takes the lock for every capture.
  CaptureRect moved;
  if (windows_ != nullptr) CheckWindowMoves(*windows_, screenRect_, moved);
  const auto rows = NoticeRows(wParam, lParam, screenRect_);
  std::unique_lock lock(rectsMutex_);
  if (!moved.IsEmpty()) Unite(pendingRect_, moved);
  if (!rows) return;
  if (state_.capturePending.load() != 0 || CaptureSlotFilled() || captureArmed_.load() == 0) {
    Unite(pendingRect_, *rows);
    lock.unlock();
    if (windows_ == nullptr) return;
    if (const auto console = ForegroundConsoleRect(*windows_, screenRect_)) {
      lock.lock();
      Unite(pendingRect_, *console);
    }
    return;
  }
  state_.capturePending = 1;
  captureArmed_ = 0;
  Unite(pendingRect_, *rows);
  captureRect_ = CaptureBand(pendingRect_, screenRect_);
  pendingRect_ = CaptureRect::Empty();
  state_.captureEvent.Set();
}

void Pipeline::OnAcceptedInNoticeMode() {
  std::lock_guard lock(rectsMutex_);
  captureRect_ = CaptureRect::Empty();
  pendingRect_ = CaptureRect::Empty();
  if (state_.awaitModeAck.load() == 0) {
    state_.capturePending = 1;
    // The first picture is a full one from a refresh; asking for it here rather than waiting
    // for the gateway's refresh record keeps a gateway that sends none from getting nothing.
    state_.refreshEvent.Set();
  }
}

void Pipeline::CaptureLoop() {
  for (;;) {
    const int woken = platform::WaitForAny(
        {&state_.stopEvent, &state_.refreshEvent, &state_.captureEvent}, kCaptureWait);
    if (woken == 0) {
      state_.capturePending = 0;
      return;
    }
    if (woken == 1) {
      // Pending until the sender has copied it, like a tick's capture: otherwise the next tick
      // could capture into the one frame buffer while this frame still waits there.
      state_.ClearFrameSlots(true);
      if (state_.readyOwed.load() == 0) {
        state_.goEvent.Set();
      } else {
        refreshHeld_ = true;
      }
      state_.refreshEvent.Reset();
      CaptureStep(true);
    } else if (woken == 2) {
      CaptureStep(false);
    }
    if (settings_.sendWithBuffers != 0) state_.capturePending = 0;
  }
}

void Pipeline::CaptureStep(bool refresh) {
  if (depthKick_ != nullptr) depthKick_->Step();
  state_.captureEvent.Reset();
  const bool incremental = state_.incrementalMode.load() != 0;
  CaptureRect source = screenRect_;
  if (incremental && settings_.timerPolling == 0) {
    std::lock_guard lock(rectsMutex_);
    source = captureRect_;
  }
  // Fields are taken as 16-bit values, as the capture library receives them.
  protocol::FrameRect rect{
      static_cast<std::uint16_t>(source.left), static_cast<std::uint16_t>(source.top),
      static_cast<std::uint16_t>(source.right), static_cast<std::uint16_t>(source.bottom)};
  if (rect.top < screenRect_.top) rect.top = static_cast<std::uint16_t>(screenRect_.top);
  if (rect.bottom > screenRect_.bottom)
    rect.bottom = static_cast<std::uint16_t>(screenRect_.bottom);
  const bool fullHeight = rect.bottom - rect.top == screenRect_.bottom - screenRect_.top;

  const std::uint8_t colourCode = state_.colourCode.load();
  std::uint32_t length = (std::uint32_t{state_.resolutionCode.load()} << 8) + colourCode;
  std::unique_lock frameLock(frameBufferMutex_);
  if (frameWaiting_ && !refresh) {
    // A tick that raced a refresh asks to capture over the refresh's unsent picture. The request
    // stays pending: the waiting frame's send ends it.
    return;
  }
  std::uint8_t* payload = frameBuffer_.data() + protocol::kFrameHeaderBytes;
  int result = capture_.GetScreenPixel(fullHeight ? 1 : 0, rect.left, rect.top, rect.right,
                                       rect.bottom, &length, payload, incremental ? 1 : 0);
  if (result == kCaptureOk && length > protocol::kMaxPayloadBytes) result = kCaptureFailed;
  if (result == kCaptureOk) {
    const StageTimer timer(stages_.deltaNs);
    if (!incremental) {
      std::copy(payload, payload + length, referenceFrame_.begin());
    } else {
      const std::size_t blockBytes =
          colourCode == static_cast<std::uint8_t>(protocol::ColourCode::Palette8)
              ? protocol::kBitmapBlockBytes
              : 0;
      if (protocol::XorDelta(payload, std::span(referenceFrame_).subspan(blockBytes), length,
                             rect.right, rect.bottom,
                             {screenRect_.right, screenRect_.bottom, colourCode}) != 1) {
        result = kCaptureFailed;
      }
    }
  }
  if (result == kCaptureOk) {
    payloadLength_ = length;
    frameColourCode_ = colourCode;
    protocol::WriteFrameHeader({length + protocol::kFrameHeaderBytes,
                                incremental ? protocol::kFlagDelta : std::uint8_t{0}, rect},
                               std::span(frameBuffer_).first<protocol::kFrameHeaderBytes>());
    frameWaiting_ = true;
    state_.FillCaptureSlot();
    frameLock.unlock();
    if (settings_.timerPolling == 0) {
      std::lock_guard lock(rectsMutex_);
      captureRect_ = CaptureRect::Empty();
    }
    state_.incrementalMode = 1;
    return;
  }
  frameLock.unlock();
  // No frame came of this request, whatever the reason: a request left pending would keep every
  // later tick from capturing.
  state_.capturePending = 0;
  if (result == kCaptureFailed) {
    state_.incrementalMode = 0;
    capture_.Close();
    capture_.Initialize();
  } else if (result == kCaptureStop) {
    platform::PostMessage(mainWindow_, kStopCaptureTimersMessage, 0, 0);
  }
}

void Pipeline::SenderLoop() {
  std::optional<std::chrono::steady_clock::time_point> heldSince;
  for (;;) {
    if (!refreshHeld_.load() || state_.goEvent.IsSet()) {
      heldSince.reset();
    } else if (!heldSince) {
      heldSince = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - *heldSince >= kOwedReadyWait) {
      // The gateway answered with the refresh alone; its ready record is not coming.
      refreshHeld_ = false;
      state_.readyOwed = 0;
      state_.goEvent.Set();
    }
    if (state_.goEvent.IsSet()) {
      // The ready record stays set until a frame goes, so waiting on it again would return at
      // once and spin; wait for a capture to fill the slot instead. Resetting before the check
      // keeps a capture that lands in between from being missed.
      state_.slotFilledEvent.Reset();
      if ((state_.filledSlots.load() & state_.sendSlot.load()) == 0) {
        platform::WaitForAny({&state_.slotFilledEvent, &state_.stopEvent}, kSenderWait);
      }
    } else {
      platform::WaitForAny({&state_.goEvent, &state_.stopEvent}, kSenderWait);
    }
    if (state_.stopEvent.IsSet()) return;
    if ((state_.filledSlots.load() & state_.sendSlot.load()) != 0 && state_.goEvent.IsSet()) {
      // About to write a frame, so not parked: cleared before the mode-change check, a mode
      // change that finds the flag set knows this thread will not start a frame until it ends.
      state_.senderParked = 0;
      if (state_.modeChangePending.load() != 0) {
        state_.senderParked = 1;
        platform::WaitFor(state_.stopEvent, kParkedWait);
        continue;
      }
      std::vector<std::uint8_t> frame;
      bool hasData = false;
      std::uint32_t epoch = 0;
      {
        std::lock_guard frameLock(frameBufferMutex_);
        // A refresh may have dropped the frame while this thread waited for the buffer.
        const auto filledEpoch = state_.FilledSendSlotEpoch();
        if (!filledEpoch) continue;
        epoch = *filledEpoch;
        frameWaiting_ = false;
        refreshHeld_ = false;
        state_.goEvent.Reset();
        const std::uint8_t colourCode = frameColourCode_;
        if (colourCode != state_.colourCode.load()) {
          // Captured before the picture mode changed: the gateway now reads another pixel size.
          state_.refreshEvent.Set();
          continue;
        }
        const StageTimer timer(stages_.encodeNs);
        std::uint32_t length = payloadLength_.load();
        if (protocol::BytesPerPixel(colourCode) != 0) {
          lastResult_ = encoder_.Encode(frameBuffer_.data() + protocol::kFrameHeaderBytes, length,
                                        protocol::PixelUnitOf(colourCode));
          if (lastResult_ == protocol::EncodeResult::NoGain) {
            frameBuffer_[11] = static_cast<std::uint8_t>(frameBuffer_[11] | protocol::kFlagRaw);
            lastResult_ = protocol::EncodeResult::Data;
          }
        }
        const std::uint32_t totalLength = length + protocol::kFrameHeaderBytes;
        protocol::WriteFrameTotalLength(
            std::span(frameBuffer_).first<protocol::kFrameHeaderBytes>(), totalLength);
        hasData = lastResult_ != protocol::EncodeResult::AllZero;
        if (hasData) {
          try {
            frame.assign(frameBuffer_.begin(), frameBuffer_.begin() + totalLength);
          } catch (const std::bad_alloc&) {
            state_.goEvent.Reset();
            state_.refreshEvent.Set();
            continue;
          }
        }
      }
      state_.sendStartTick = static_cast<std::uint32_t>(platform::SystemClock().Now().count());
      mainWindow_.Post({kStatusTextMessage, 0, 0, "Sending ..."});
      // A failed write leaves the gateway a frame cut short, and its slot still filled: a ready
      // record already on its way would have the same frame written again after the broken one.
      // The session is over (the window has been told); this thread writes nothing more to it.
      if (SendFrame(hasData ? &frame : nullptr, epoch) == 8) return;
      continue;
    }
    if (state_.modeChangePending.load() != 0) {
      state_.senderParked = 1;
      platform::WaitFor(state_.stopEvent, kParkedWait);
    } else if (state_.paused.load() != 0) {
      session_.SendNoData();
      platform::WaitFor(state_.stopEvent, kParkedWait);
    }
  }
}

int Pipeline::SendFrame(std::vector<std::uint8_t>* frame, std::uint32_t epoch) {
  // Owed before the write, since the ready record may come back before the write returns.
  state_.readyOwed = 1;
  if (frame == nullptr) {
    state_.ReleaseSendSlot(epoch);
    session_.SendNoData();
    if (state_.modeChangePending.load() == 0) state_.EndCaptureRequest(epoch);
    return 14;
  }
  // The frame was copied out: from here the next capture may refill the frame buffer.
  if (state_.modeChangePending.load() == 0) state_.EndCaptureRequest(epoch);
  const SendResult sent = [&] {
    const StageTimer timer(stages_.sendNs);
    return session_.SendAll(*frame);
  }();
  if (sent != SendResult::Sent) {
    // A write cut short by the program's own stop is no failure of the gateway's.
    if (!session_.ShutDownLocally()) {
      platform::PostMessage(mainWindow_, kSessionEndedMessage, static_cast<std::uintptr_t>(errno),
                            kWriteFailedReason);
    }
    return 8;
  }
  state_.ReleaseSendSlot(epoch);
  ++framesSent_;
  bytesSent_ += frame->size();
  return 0;
}

}  // namespace showcast::stream
