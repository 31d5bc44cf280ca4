/*
 * Puts the outcome of a connect into words and exit codes. Connected judges the connect itself;
 * once it returns true, AwaitVerdict reads the session's messages from the queue until one settles
 * the matter.
 */
#include "showcast/cli/session_client.h"

#include <iostream>

namespace showcast::cli {

bool Connected(stream::ConnectResult result, const std::string& address, std::uint16_t port) {
  if (result == stream::ConnectResult::ConnectFailed) {
    std::cerr << "showcast-cli: cannot connect to " << address << ":" << port << "\n";
    return false;
  }
  if (result == stream::ConnectResult::NoInfoRequest) {
    std::cerr << "showcast-cli: the gateway did not ask for the info message\n";
    return false;
  }
  return true;
}

int AwaitVerdict(platform::MessageQueue& queue, int waitMs,
                 const std::function<void(std::uintptr_t reason)>& ended) {
  // The wait applies to each message: one that settles nothing is dropped and the next gets the
  // full waitMs.
  while (auto message = queue.Take(platform::Milliseconds(waitMs))) {
    if (message->number == stream::kPresentationAcceptedMessage) {
      std::cout << "accepted\n";
      return kExitAccepted;
    }
    if (message->number == stream::kSessionEndedMessage) {
      const bool refused = message->wParam == stream::kPasswordRefusedReason;
      std::cout << (refused ? "refused: Incorrect password" : "disconnected") << "\n";
      ended(message->wParam);
      return refused ? kExitRefused : kExitFailed;
    }
    // Other status texts are passed over; "Rank 2", say, prints "queued (Rank 2)" and ends the
    // wait without calling `ended`.
    if (message->number == stream::kStatusTextMessage && message->text.starts_with("Rank ")) {
      std::cout << "queued (" << message->text << ")\n";
      return kExitQueued;
    }
  }
  std::cerr << "showcast-cli: no answer from the gateway\n";
  return kExitFailed;
}

}  // namespace showcast::cli
