// One connecting client on the command line: the session plus what stands in for the main
// window's queue, and the gateway's verdict on a connected session told as an exit code.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/clock.h"
#include "platform/message_queue.h"
#include "showcast/cli/command_options.h"
#include "showcast/join/notice_sender.h"
#include "showcast/stream/session.h"
#include "showcast/stream/streaming_state.h"

namespace showcast::cli {

// Says why a connect went no further than the info request; true when it did.
bool Connected(stream::ConnectResult result, const std::string& address, std::uint16_t port);

// Waits for the gateway's verdict on a connected session; prints it and returns the exit code.
// `ended` is told the reason when the gateway ends the session instead.
int AwaitVerdict(platform::MessageQueue& queue, int waitMs,
                 const std::function<void(std::uintptr_t reason)>& ended);

class Client {
 public:
  // The receiver sends the connected notice on its own thread, through a sender of its own.
  Client(const CommonOptions& options, const std::string& gatewayAddress)
      : notices_(NoticeSettings(options, gatewayAddress)),
        session_(state_, queue_, platform::SystemClock(),
                 [this] { notices_.Send(join::RequestKind::Connected); }) {}

  ~Client() {
    if (!session_.IsOpen()) return;
    session_.Leave();
    session_.EndSession(0);
  }

  // Connects and waits for the gateway's verdict; prints it and returns the exit code.
  int Join(const stream::SessionSettings& settings, const std::string& password, int waitMs) {
    const stream::ConnectResult connected = session_.ConnectSession(false, settings, password);
    if (!Connected(connected, settings.gatewayAddress, settings.gatewayPort)) return kExitFailed;
    return AwaitVerdict(queue_, waitMs,
                        [this](std::uintptr_t reason) { session_.EndSession(reason); });
  }

 private:
  stream::StreamingState state_;
  platform::MessageQueue queue_;
  const join::NoticeSender notices_;
  stream::Session session_;
};

}  // namespace showcast::cli
