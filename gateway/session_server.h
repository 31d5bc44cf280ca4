// Every client session of one gateway, from the info request to its end, over byte buffers:
// bytes in, records and session ends out. The caller owns the sockets and the clock.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gateway/client_frame_rules.h"
#include "gateway/log_line.h"
#include "gateway/presentation_queue.h"
#include "gateway/screen_rebuilder.h"
#include "gateway/stream_parser.h"
#include "protocol/gateway_record.h"

namespace showcast::gateway {

using Clock = std::chrono::steady_clock;

struct SessionSettings {
  std::string password;                  // empty: any password is accepted
  bool sendInfoRequest = true;           // false: scripted silence after connecting
  std::uint32_t closeAfterFrames = 0;    // scripted: close the session after this many frames
  std::uint32_t refreshEveryFrames = 0;  // scripted: ask for a full picture after every N frames
  bool unknownRecords = false;           // scripted: records of types 0 and 7 before each record
  std::uint32_t screenEveryFrames = 0;   // ask for the screen to be saved after every N frames
  std::uint32_t idleTimeoutMs = 60000;   // a session without a whole message this long is ended
  std::uint32_t infoTimeoutMs = 5000;    // the info message must be whole this long after connect
  // A message once begun must be whole within messageTimeoutMs plus its length at this rate.
  std::uint32_t messageTimeoutMs = 5000;
  std::uint32_t minBytesPerSecond = 32 * 1024;
  std::size_t queueLimit = 4;                 // clients that may wait their turn at once
  std::uint32_t queueIdleTimeoutMs = 600000;  // a client waiting its turn this long is ended
  bool strict = false;  // refuse frames the client would not have sent, not only broken ones
};

struct OutgoingRecord {
  ConnectionId connection = 0;
  protocol::GatewayRecord record{};
};

struct SessionEffects {
  std::vector<OutgoingRecord> records;  // in the order they are to be written
  std::vector<ConnectionId> ended;      // the gateway ended these: write their records, then close
  bool screenDue = false;               // a multiple of screenEveryFrames frames was decoded
};

class SessionServer {
 public:
  SessionServer(SessionSettings settings, LogLine log);
  ~SessionServer();
  SessionServer(const SessionServer&) = delete;
  SessionServer& operator=(const SessionServer&) = delete;

  // Starts the session of a new connection; `peer` names it in the log.
  SessionEffects Open(ConnectionId id, std::string peer, Clock::time_point now);
  // Takes bytes the client sent; each message is handled as soon as it is whole.
  SessionEffects Receive(ConnectionId id, std::span<const std::uint8_t> bytes,
                         Clock::time_point now);
  // Ends the session of a connection the client closed or that failed.
  SessionEffects Disconnected(ConnectionId id, Clock::time_point now);
  // Ends the sessions past a deadline: no info message within its time after connecting, no
  // whole message for the idle time-out, a message begun and not finished in its time, or a turn
  // waited for longer than the queue's time-out. Only whole messages count: bytes that trickle
  // in hold no session open.
  SessionEffects ExpireIdle(Clock::time_point now);
  // Ends the session that has waited longest for its info message, if one has waited at least a
  // second (or its whole info time, if shorter), to make room for a new connection; the caller
  // closes that connection at once. Nothing when there is none.
  std::optional<ConnectionId> EvictUnidentified(Clock::time_point now);
  // Ends every session as the gateway stops; nothing more is sent.
  void EndAll(Clock::time_point now);

  // The earliest time at which ExpireIdle would end a session.
  std::optional<Clock::time_point> NextIdleDeadline() const;
  // The presenter's picture, else the last picture a presenter left; null before any.
  const ScreenRebuilder* ProjectedScreen() const;

 private:
  struct Session;

  // Handle, TakeInfo and TakeFrame return false once the session has ended.
  bool Handle(Session& session, const ClientMessage& message, std::size_t position,
              Clock::time_point now, SessionEffects& effects);
  bool TakeInfo(Session& session, const ClientMessage& message, Clock::time_point now,
                SessionEffects& effects);
  bool TakeFrame(Session& session, const ClientMessage& message, std::size_t position,
                 Clock::time_point now, SessionEffects& effects);
  void TakeRank(Session& session, std::size_t rank, Clock::time_point now, SessionEffects& effects);
  void End(ConnectionId id, const std::string& reason, Clock::time_point now,
           SessionEffects& effects, bool byGateway);
  void Send(SessionEffects& effects, ConnectionId id, protocol::RecordType type,
            std::int8_t argument = 0) const;
  void Log(const std::string& line) const;
  // When the session is ended unless a whole message comes first, and why it then is.
  Clock::time_point IdleDeadline(const Session& session) const;
  std::string ExpiryReason(const Session& session) const;

  SessionSettings settings_;
  LogLine log_;
  std::unique_ptr<ClientFrameRules> rules_;  // only in strict mode
  std::map<ConnectionId, std::unique_ptr<Session>> sessions_;
  PresentationQueue queue_;
  std::optional<ScreenRebuilder> lastScreen_;
  std::uint64_t framesDecoded_ = 0;
};

}  // namespace showcast::gateway
