// The gateway's records as the client reads them: a byte stream that TCP may cut anywhere. The
// assembler must yield each 16-byte record exactly once, only when its last byte has arrived, and
// unchanged; a live session fed the same stream over loopback must react to every whole record in
// order, to nothing of a trailing partial one, and report the gateway's close last.
//
// Input: one byte that chooses where the stream is cut, then the stream.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/message_queue.h"
#include "protocol/gateway_record.h"
#include "showcast/stream/session.h"
#include "showcast/stream/streaming_state.h"

namespace {

using showcast::protocol::kGatewayRecordBytes;
using showcast::protocol::RecordAssembler;
namespace stream = showcast::stream;
namespace platform = showcast::platform;

// Sessions are slow next to the assembler; longer streams only exercise the assembler.
constexpr std::size_t kSessionStreamLimit = 1024;

void Check(bool holds) {
  if (!holds) std::abort();
}

// Piece sizes from 1 to 23 bytes that change from piece to piece, so records are cut at
// different places along the stream.
std::size_t PieceSize(std::uint8_t choice, std::size_t index) {
  return 1 + (choice + index * (choice | 1)) % 23;
}

void CheckAssembler(std::uint8_t choice, std::span<const std::uint8_t> stream) {
  RecordAssembler assembler;
  std::size_t consumed = 0;
  std::size_t records = 0;
  for (std::size_t index = 0; consumed < stream.size(); ++index) {
    auto piece =
        stream.subspan(consumed, std::min(PieceSize(choice, index), stream.size() - consumed));
    // A receive of several bytes is fed until the assembler has taken all of them.
    while (!piece.empty()) {
      const std::size_t used = assembler.Feed(piece);
      Check(used >= 1 && used <= piece.size());
      consumed += used;
      piece = piece.subspan(used);
      if (const auto record = assembler.Take()) {
        ++records;
        Check(consumed == records * kGatewayRecordBytes);
        Check(std::memcmp(record->data(), stream.data() + consumed - kGatewayRecordBytes,
                          kGatewayRecordBytes) == 0);
        Check(!assembler.Take());
      }
      Check(assembler.Pending() == consumed % kGatewayRecordBytes);
    }
  }
  Check(records == stream.size() / kGatewayRecordBytes);
}

// A gateway on loopback, listening for the whole run.
class Listener {
 public:
  Listener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    Check(fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
          listen(fd_, 4) == 0 &&
          getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0);
    port_ = ntohs(address.sin_port);
  }
  std::uint16_t Port() const { return port_; }
  int Accept() const { return accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// The messages by which a record's effect shows, in the order they were posted: a round trip
// for Ready, the acceptance, a refused password's end, a rank's status line.
std::vector<std::string> Effects(std::vector<platform::Message>& messages) {
  std::vector<std::string> effects;
  for (const auto& message : messages) {
    if (message.number == stream::kRoundTripMessage) {
      effects.push_back("round trip");
    } else if (message.number == stream::kPresentationAcceptedMessage) {
      effects.push_back("accepted");
    } else if (message.number == stream::kSessionEndedMessage &&
               message.wParam == stream::kPasswordRefusedReason) {
      effects.push_back("refused");
    } else if (message.number == stream::kStatusTextMessage && message.text.starts_with("Rank ")) {
      effects.push_back(message.text);
    }
  }
  return effects;
}

std::vector<std::string> ExpectedEffects(std::span<const std::uint8_t> stream) {
  std::vector<std::string> effects;
  for (std::size_t at = 0; at + kGatewayRecordBytes <= stream.size(); at += kGatewayRecordBytes) {
    const std::uint8_t* record = stream.data() + at;
    switch (record[showcast::protocol::kRecordTypeOffset]) {
      case 1:
        effects.push_back("round trip");
        break;
      case 3:
        effects.push_back("accepted");
        break;
      case 5:
        effects.push_back("refused");
        break;
      case 6:
        effects.push_back("Rank " + std::to_string(static_cast<std::int8_t>(
                                        record[showcast::protocol::kRecordArgumentOffset])));
        break;
      default:
        break;
    }
  }
  return effects;
}

void CheckSession(std::uint8_t choice, std::span<const std::uint8_t> stream) {
  static const Listener listener;
  stream::StreamingState state;
  platform::MessageQueue queue;
  // On this clock the wait for the gateway's info request passes at once.
  platform::VirtualClock clock;
  stream::Session session(state, queue, clock, [] {});
  stream::SessionSettings settings;
  settings.gatewayAddress = "127.0.0.1";
  settings.gatewayPort = listener.Port();
  Check(session.ConnectSession(false, settings, "pw") == stream::ConnectResult::NoInfoRequest);
  const int gateway = listener.Accept();
  Check(gateway >= 0);

  std::size_t sent = 0;
  for (std::size_t index = 0; sent < stream.size(); ++index) {
    const std::size_t piece = std::min(PieceSize(choice, index), stream.size() - sent);
    const ssize_t n = send(gateway, stream.data() + sent, piece, MSG_NOSIGNAL);
    Check(n > 0);
    sent += static_cast<std::size_t>(n);
  }
  shutdown(gateway, SHUT_WR);

  std::vector<platform::Message> messages;
  for (;;) {
    auto message = queue.Take(std::chrono::milliseconds(10'000));
    Check(message.has_value());
    if (message->number == stream::kSessionEndedMessage &&
        message->lParam == stream::kReceiverEndedReason) {
      Check(message->wParam == 0);
      break;
    }
    messages.push_back(std::move(*message));
  }
  session.EndSession(0);
  close(gateway);
  Check(!queue.TryTake());
  Check(Effects(messages) == ExpectedEffects(stream));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::span<const std::uint8_t> stream(data + 1, size - 1);
  CheckAssembler(data[0], stream);
  if (stream.size() <= kSessionStreamLimit) CheckSession(data[0], stream);
  return 0;
}
