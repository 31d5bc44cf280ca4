// The TCP session with the gateway: connecting, the info exchange, control messages, and the
// receiver thread that acts on the gateway's records.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/event.h"
#include "platform/message_queue.h"
#include "protocol/gateway_record.h"
#include "showcast/stream/streaming_state.h"

namespace showcast::stream {

struct SessionSettings {
  std::string gatewayAddress = "192.168.1.253";
  std::uint16_t gatewayPort = 0;
  // Bounds the platform's otherwise unbounded connect and send waits.
  platform::Milliseconds connectTimeout{5000};
  platform::Milliseconds sendTimeout{10000};
  platform::Milliseconds infoRequestTimeout{10000};
  // How long leaving reads the gateway's last records while it waits for the gateway to close:
  // the gateway has read everything once it closes, so nothing written is lost by closing.
  platform::Milliseconds leaveDrainTimeout{1000};
};

enum class ConnectResult : std::int32_t {
  Connected = 5,  // and, unless connect-only, the info message was sent
  ConnectFailed = 6,
  NoInfoRequest = 10,  // connected, but the gateway asked for no info in time
  AlreadyOpen = 11,
};

enum class SendResult : int {
  Sent = 0,
  Failed = 8,
};

class Session {
 public:
  // `sendConnectedNotice` tells the gateways on the network that presenting started.
  Session(StreamingState& state, platform::MessageQueue& mainWindow, platform::Clock& clock,
          std::function<void()> sendConnectedNotice);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Connects to the gateway; unless connectOnly, starts the receiver and answers its info
  // request with `password`, resolutionCode and colourCode from the state.
  ConnectResult ConnectSession(bool connectOnly, const SessionSettings& settings,
                               const std::string& password);
  // Sends bytes in pieces of at most 51 200 bytes, 1 ms apart; Failed on the first error. Each
  // message is written whole: no other message of any thread lands between its pieces.
  SendResult SendAll(std::span<const std::uint8_t> bytes);
  // The no-data message, one plain send whose result nobody needs.
  void SendNoData();
  SendResult SendModeChange(std::uint8_t resolutionCode, std::uint8_t colourCode);
  // Sent whether or not a session is open; Failed when none is, or when the message cannot be
  // handed to the socket within a bound: a gateway that stopped reading must not hold up leaving.
  SendResult SendExit();
  // Ends the session as the gateway expects, on the main thread: the exit message, then the
  // write side shut, so that every byte written reaches the gateway before its end; then the
  // gateway's last records are read until it closes or leaveDrainTimeout passes. A thread
  // blocked writing returns at once, and nothing more can be written. Ends like Shutdown when
  // the exit message cannot go. True when the gateway closed within the bound, so that closing
  // loses nothing; EndSession then closes the descriptor without a reset.
  bool Leave();
  // Shuts the session socket down in both directions: a thread blocked writing to it returns at
  // once and the receiver ends without a notice. The descriptor stays open until EndSession, so
  // no thread can write to a closed or reused one; stop the threads that write between the two.
  void Shutdown();
  // Whether this program shut the socket down (Shutdown or EndSession): writes that fail after
  // it are the program's own doing, not the gateway's.
  bool ShutDownLocally() const { return closedLocally_.load(); }
  // The session and thread part of the session-ended handling, on the main thread: shuts the
  // socket down, joins the receiver and closes the descriptor. For a refused password the
  // receiver is left running: it reports the closed socket once more.
  void EndSession(std::uintptr_t reason);
  // Whether a session socket is open.
  bool IsOpen() const { return socket_.load() >= 0; }

 private:
  int SendInfo(const std::string& password);
  void ReceiverLoop(int fd);
  void ActOnRecord(const protocol::GatewayRecord& record);
  void PostStatus(std::string text);
  void StopReceiver();
  void ShutdownSocket();
  // Closes a descriptor: plainly after a clean leave, else with the reset set at connect.
  void CloseSocket(int fd) const;
  SendResult SendAllLocked(int fd, std::span<const std::uint8_t> bytes);
  // Takes the writer lock, waiting at most until `deadline` for a write in progress.
  std::unique_lock<std::mutex> LockWriterBy(std::chrono::steady_clock::time_point deadline);
  SendResult SendExitLocked(std::chrono::steady_clock::time_point deadline);

  StreamingState& state_;
  platform::MessageQueue& mainWindow_;
  platform::Clock& clock_;
  std::function<void()> sendConnectedNotice_;
  platform::Milliseconds sendTimeout_{10000};
  platform::Milliseconds infoRequestTimeout_{10000};
  platform::Milliseconds leaveDrainTimeout_{1000};

  // One writer at a time, for a whole message; the descriptor is read and closed under it.
  std::mutex writeMutex_;
  std::atomic<int> socket_{-1};
  std::thread receiver_;
  std::atomic<bool> receiverStop_{false};
  std::atomic<bool> closedLocally_{false};
  // Set by Leave once the exit message went: the receiver then reads to the gateway's close and
  // reports it through gatewayClosed_ instead of a session-ended notice.
  std::atomic<bool> leaving_{false};
  platform::ManualResetEvent gatewayClosed_;
  // The gateway closed after the exit message: the descriptor closes without a reset.
  bool leftCleanly_ = false;
  // A socket already shut down whose receiver still runs; closed once that receiver is joined,
  // so its descriptor cannot be reused under the receiver.
  int retiredSocket_ = -1;
};

}  // namespace showcast::stream
