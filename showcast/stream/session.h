// The TCP session with the gateway: connecting, the info exchange, control messages, and the
// receiver thread that acts on the gateway's records.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>

#include "platform/clock.h"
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
  SendResult SendAllLocked(int fd, std::span<const std::uint8_t> bytes);

  StreamingState& state_;
  platform::MessageQueue& mainWindow_;
  platform::Clock& clock_;
  std::function<void()> sendConnectedNotice_;
  platform::Milliseconds sendTimeout_{10000};
  platform::Milliseconds infoRequestTimeout_{10000};

  // One writer at a time, for a whole message; the descriptor is read and closed under it.
  std::mutex writeMutex_;
  std::atomic<int> socket_{-1};
  std::thread receiver_;
  std::atomic<bool> receiverStop_{false};
  std::atomic<bool> closedLocally_{false};
  // A socket already shut down whose receiver still runs; closed once that receiver is joined,
  // so its descriptor cannot be reused under the receiver.
  int retiredSocket_ = -1;
};

}  // namespace showcast::stream
