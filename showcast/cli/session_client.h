// One presenting client on the command line: the session plus what stands in for the main
// window's queue, and the gateway's verdict on joining told as an exit code.
#pragma once

#include <iostream>
#include <string>

#include "platform/clock.h"
#include "platform/message_queue.h"
#include "showcast/cli/command_options.h"
#include "showcast/join/notice_sender.h"
#include "showcast/stream/session.h"
#include "showcast/stream/streaming_state.h"

namespace showcast::cli {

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

  stream::StreamingState& State() { return state_; }
  stream::Session& Session() { return session_; }
  platform::MessageQueue& Queue() { return queue_; }

  // Connects and waits for the gateway's verdict; prints it and returns the exit code.
  int Join(const stream::SessionSettings& settings, const std::string& password, int waitMs) {
    const stream::ConnectResult connected = session_.ConnectSession(false, settings, password);
    if (connected == stream::ConnectResult::ConnectFailed) {
      std::cerr << "showcast-cli: cannot connect to " << settings.gatewayAddress << ":"
                << settings.gatewayPort << "\n";
      return kExitFailed;
    }
    if (connected == stream::ConnectResult::NoInfoRequest) {
      std::cerr << "showcast-cli: the gateway did not ask for the info message\n";
      return kExitFailed;
    }
    while (auto message = queue_.Take(platform::Milliseconds(waitMs))) {
      if (message->number == stream::kPresentationAcceptedMessage) {
        std::cout << "accepted\n";
        return kExitAccepted;
      }
      if (message->number == stream::kSessionEndedMessage) {
        const bool refused = message->wParam == stream::kPasswordRefusedReason;
        std::cout << (refused ? "refused: Incorrect password" : "disconnected") << "\n";
        session_.EndSession(message->wParam);
        return refused ? kExitRefused : kExitFailed;
      }
      if (message->number == stream::kStatusTextMessage && message->text.starts_with("Rank ")) {
        std::cout << "queued (" << message->text << ")\n";
        return kExitQueued;
      }
    }
    std::cerr << "showcast-cli: no answer from the gateway\n";
    return kExitFailed;
  }

  // Ends with a message when the gateway ended the session; otherwise nothing.
  bool SessionEnded() {
    while (auto message = queue_.TryTake()) {
      if (message->number == stream::kSessionEndedMessage) {
        session_.EndSession(message->wParam);
        return true;
      }
    }
    return false;
  }

 private:
  stream::StreamingState state_;
  platform::MessageQueue queue_;
  const join::NoticeSender notices_;
  stream::Session session_;
};

}  // namespace showcast::cli
