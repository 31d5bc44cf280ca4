// The capture and send pipeline while presenting: the capture thread fills the frame buffer on
// ticks or change notices, the sender thread encodes and writes one frame per ready record.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/message_queue.h"
#include "platform/top_level_windows.h"
#include "protocol/run_encode.h"
#include "showcast/stream/capture_rects.h"
#include "showcast/stream/depth_kick.h"
#include "showcast/stream/presentation_settings.h"
#include "showcast/stream/session.h"
#include "showcast/stream/streaming_state.h"

namespace showcast::stream {

// What the pipeline needs of the capture library, with its results: 0 success, 1 failure (the
// pipeline then closes and initialises it again), 3 stop capturing.
class CapturePort {
 public:
  virtual ~CapturePort() = default;
  // Writes the raw picture of the rectangle; `length` holds (resolutionCode << 8) + colourCode
  // on entry and the bytes written on success.
  virtual int GetScreenPixel(int fullHeight, int left, int top, int right, int bottom,
                             std::uint32_t* length, std::uint8_t* out, int incremental) = 0;
  virtual int Initialize() = 0;
  virtual void Close() = 0;
};

inline constexpr int kCaptureOk = 0;
inline constexpr int kCaptureFailed = 1;
inline constexpr int kCaptureStop = 3;

// Timer periods the main window runs while presenting.
struct CaptureTimers {
  std::uint32_t captureTickMs = 0;  // timer 4096
  std::uint32_t armTickMs = 0;      // timer 4099; 0 when not used
};
// The periods the accepted record starts the timers with.
CaptureTimers TimersFor(const PresentationSettings& settings);

// A message the pipeline posts when capture must stop (result 3): the main window stops its
// capture timers; the session stays open.
inline constexpr std::uint32_t kStopCaptureTimersMessage = 1302;

// Time the pipeline's own stages took, summed over the run, for benchmarks to read while it runs.
struct StageTimes {
  std::atomic<std::uint64_t> deltaNs{0};   // reference copy or XOR against it, after capture
  std::atomic<std::uint64_t> encodeNs{0};  // run encoding and the copy out of the frame buffer
  std::atomic<std::uint64_t> sendNs{0};    // writing a frame, with the pauses between its pieces
};

class Pipeline {
 public:
  Pipeline(StreamingState& state, Session& session, CapturePort& capture,
           platform::MessageQueue& mainWindow, const PresentationSettings& settings,
           std::int32_t screenWidthPx, std::int32_t screenHeightPx);
  ~Pipeline();
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  // Lets every capture step run the depth switch of an 8-bit display; call before Start. The kick
  // outlives the pipeline because it happens once per run, not once per presentation.
  void UseDepthKick(DepthKick* kick) { depthKick_ = kick; }

  // Lets drawing notices also collect the top-level windows that moved and a console in front,
  // which draw without notices; call before Start. Without it only the notices' rows count.
  void WatchWindows(platform::TopLevelWindows* windows) { windows_ = windows; }

  // Starts the sender thread, then the capture thread.
  void Start();
  // Sets the stop event and waits for both threads to end. A sender blocked writing to a gateway
  // that stopped reading ends only once the session socket is shut down (Session::Shutdown).
  void Stop();

  // Timer 4096, on the main thread.
  void OnCaptureTick();
  // Timer 4099, on the main thread: lets the next change notice capture at once.
  void OnArmTick();
  // The drawing notice, on the main thread, while changes are tracked.
  void OnDrawNotice(std::uintptr_t wParam, std::intptr_t lParam);
  // What the accepted record asks of the pipeline in change-notice mode: a full picture first.
  void OnAcceptedInNoticeMode();

  std::uint64_t FramesSent() const { return framesSent_.load(); }
  std::uint64_t BytesSent() const { return bytesSent_.load(); }
  // The stage times summed so far; safe to read from any thread.
  const StageTimes& Stages() const { return stages_; }

 private:
  void CaptureLoop();
  void CaptureStep(bool refresh);
  void SenderLoop();
  int SendFrame(std::vector<std::uint8_t>* frame, std::uint32_t epoch);
  bool CaptureSlotFilled() const;

  StreamingState& state_;
  Session& session_;
  CapturePort& capture_;
  platform::MessageQueue& mainWindow_;
  const PresentationSettings settings_;
  const CaptureRect screenRect_;
  DepthKick* depthKick_ = nullptr;
  platform::TopLevelWindows* windows_ = nullptr;

  // The frame buffer belongs to one thread at a time: the capture while it writes a picture,
  // the sender while it encodes and copies one out. A refresh may start a capture while the
  // sender still works on the frame it drops, so the handover cannot rest on the slots alone.
  std::mutex frameBufferMutex_;
  std::vector<std::uint8_t> frameBuffer_;
  std::vector<std::uint8_t> referenceFrame_;
  std::atomic<std::uint32_t> payloadLength_{0};
  // The picture mode the frame in the buffer was captured in: it alone says how to encode it.
  std::uint8_t frameColourCode_ = 0;
  // A captured frame waits in the buffer for the sender. Only a refresh, which drops it, may
  // capture over it.
  bool frameWaiting_ = false;
  // A refresh's picture waits for the ready record of the frame before it, so that the gateway
  // has one frame in flight: a ready that came after the refresh's picture went would let
  // another frame follow at once, and every refresh would add one more. Bounded for a gateway
  // that answers a frame with the refresh alone.
  std::atomic<bool> refreshHeld_{false};
  protocol::RunEncoder encoder_;
  protocol::EncodeResult lastResult_ = protocol::EncodeResult::AllZero;

  // Rectangles shared by the main thread and the capture thread; one lock keeps each whole.
  std::mutex rectsMutex_;
  CaptureRect captureRect_;
  CaptureRect pendingRect_;
  std::atomic<std::uint32_t> captureArmed_{0};

  std::thread sender_;
  std::thread capturer_;
  std::atomic<std::uint64_t> framesSent_{0};
  std::atomic<std::uint64_t> bytesSent_{0};
  StageTimes stages_;
};

}  // namespace showcast::stream
