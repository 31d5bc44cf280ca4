/*
 * Runs the sessions as a state machine that does no input or output on sockets itself. Received
 * bytes collect in a session's inbox, whole messages are cut from it and dispatched by session
 * state, and the answers gather in a SessionEffects for the caller to carry out in order. Sessions
 * end through one function, which also moves the queue up and tells the clients whose rank
 * changed. That function destroys the session, so code that may have called it must stop using its
 * reference. Deadlines are computed from stored times whenever the caller asks.
 */
#include "gateway/session_server.h"

#include <algorithm>
#include <utility>

#include "gateway/session_figures.h"
#include "protocol/decode_error.h"

namespace showcast::gateway {
namespace {

// A session starts in AwaitingInfo, and TakeRank makes the later changes: to Waiting or straight
// to Presenting, and from Waiting to Presenting. No step leads back.
enum class SessionState {
  AwaitingInfo,
  Waiting,  // another client presents
  Presenting,
};

// A connection that has not identified itself may be closed for a new one only after this long,
// so that a burst of connections cannot push out a client whose info message is on its way.
constexpr auto kEvictionGrace = std::chrono::milliseconds(1000);

std::string MessageName(MessageKind kind) {
  switch (kind) {
    case MessageKind::Frame:
      return "frame";
    case MessageKind::Info:
      return "info message";
    case MessageKind::NoData:
      return "no-data message";
    case MessageKind::ModeChange:
      return "mode-change message";
    case MessageKind::Exit:
      return "exit message";
    case MessageKind::None:
      break;
  }
  return "message";
}

// The position counts from the first byte of the connection, not from the start of the inbox.
std::string MalformedReason(std::size_t position, protocol::DecodeError error) {
  return "malformed stream at byte " + std::to_string(position) + ": " +
         std::string(protocol::DescribeDecodeError(error));
}

std::string UnexpectedReason(SessionState state, MessageKind kind, std::size_t position) {
  const char* when = state == SessionState::AwaitingInfo ? " before the info message"
                     : state == SessionState::Waiting    ? " while waiting to present"
                                                         : " after the info message";
  return MessageName(kind) + " at byte " + std::to_string(position) + when;
}

// The rank travels in a signed byte.
std::int8_t RankArgument(std::size_t rank) {
  // The queue limit is a setting, so a rank can exceed 127. Rank 200 is sent as 127; a bare cast
  // would make it -56.
  return static_cast<std::int8_t>(std::min<std::size_t>(rank, INT8_MAX));
}

}  // namespace

// Held by unique_ptr in the map, so a reference to one session stays valid while others are added
// or erased, until End erases the session itself.
struct SessionServer::Session {
  ConnectionId id = 0;
  std::string peer;
  SessionState state = SessionState::AwaitingInfo;
  std::vector<std::uint8_t> inbox;  // the start of a message not yet whole
  std::size_t inboxOffset = 0;      // stream position of inbox[0], for error reports
  ScreenRebuilder screen;
  SessionFigures figures;
  Clock::time_point openedAt;
  Clock::time_point lastMessageAt;  // the last whole message, or the start of the turn
  std::optional<Clock::time_point> messageStartedAt;  // while the inbox holds part of a message
  // Zero while the length is still unknown; ExpiryReason uses that to choose its wording.
  std::size_t awaitedBytes = 0;  // the length of that message once it is known to be a frame
  Clock::time_point presentingSince;
};

// The rules_ initializer reads the member settings_, because the parameter has been moved from by
// then. This relies on settings_ being declared before rules_.
SessionServer::SessionServer(SessionSettings settings, LogLine log)
    : settings_(std::move(settings)),
      log_(std::move(log)),
      rules_(settings_.strict ? std::make_unique<ClientFrameRules>() : nullptr) {}

// Defined here because destroying the map's unique_ptrs needs the complete Session type, which the
// header only declares.
SessionServer::~SessionServer() = default;

SessionEffects SessionServer::Open(ConnectionId id, std::string peer, Clock::time_point now) {
  auto session = std::make_unique<Session>();
  session->id = id;
  session->peer = std::move(peer);
  session->openedAt = now;
  session->lastMessageAt = now;
  Log("session " + std::to_string(id) + " opened by " + session->peer);
  sessions_[id] = std::move(session);
  SessionEffects effects;
  if (settings_.sendInfoRequest) Send(effects, id, protocol::RecordType::InfoRequest);
  return effects;
}

SessionEffects SessionServer::Receive(ConnectionId id, std::span<const std::uint8_t> bytes,
                                      Clock::time_point now) {
  SessionEffects effects;
  const auto it = sessions_.find(id);
  // Bytes for a session that has already ended are dropped without effect.
  if (it == sessions_.end()) return effects;
  Session& session = *it->second;
  session.figures.bytesReceived += bytes.size();

  // New bytes join the unfinished remainder, so a message may be split over calls at any point.
  session.inbox.insert(session.inbox.end(), bytes.begin(), bytes.end());
  std::size_t offset = 0;
  while (offset < session.inbox.size()) {
    const ParseOutcome outcome = ParseClientMessage(std::span(session.inbox).subspan(offset));
    if (outcome.status == ParseStatus::NeedMore) {
      session.awaitedBytes = outcome.awaitedBytes;
      break;
    }
    const std::size_t position = session.inboxOffset + offset;
    if (outcome.status == ParseStatus::Error) {
      // End destroys the session together with its inbox, so the function must return without the
      // clean-up below.
      End(id, MalformedReason(position, outcome.error), now, effects, true);
      return effects;
    }
    session.lastMessageAt = now;
    // False means that the session is gone, and messages behind this one are dropped with it.
    if (!Handle(session, outcome.message, position, now, effects)) return effects;
    offset += outcome.message.size;
  }
  // Handled messages are removed in one go after the loop, so a burst of small ones moves the
  // remainder only once.
  session.inbox.erase(session.inbox.begin(),
                      session.inbox.begin() + static_cast<std::ptrdiff_t>(offset));
  // With inboxOffset 1000 and 50 bytes holding messages of 12 and 20, offset ends at 32: 18 bytes
  // stay and inboxOffset becomes 1032.
  session.inboxOffset += offset;
  // The message now in the inbox began with these bytes if the one before it ended in them.
  if (session.inbox.empty()) {
    session.messageStartedAt.reset();
  } else if (offset != 0 || !session.messageStartedAt) {
    // When no message was completed, an earlier start time is kept, so further fragments cannot
    // push the deadline back.
    session.messageStartedAt = now;
  }
  return effects;
}

// The caller already knows that this connection is gone, so its id is not listed in ended. The
// effects can still hold records for clients that moved up the queue.
SessionEffects SessionServer::Disconnected(ConnectionId id, Clock::time_point now) {
  SessionEffects effects;
  if (sessions_.count(id) != 0) End(id, "client closed the connection", now, effects, false);
  return effects;
}

Clock::time_point SessionServer::IdleDeadline(const Session& session) const {
  using std::chrono::milliseconds;
  // Tested before messageStartedAt, so a partly received info message earns no extra time.
  if (session.state == SessionState::AwaitingInfo) {
    return session.openedAt + milliseconds(settings_.infoTimeoutMs);
  }
  if (session.messageStartedAt) {
    // Widened to 64 bits before multiplying. A frame of 8388608 bytes at 32768 bytes/s gets 256000
    // ms on top of messageTimeoutMs; the product of over 8 billion would not fit in 32 bits.
    const std::uint64_t transferMs =
        std::uint64_t{session.awaitedBytes} * 1000 / settings_.minBytesPerSecond;
    return *session.messageStartedAt + milliseconds(settings_.messageTimeoutMs) +
           milliseconds(transferMs);
  }
  // A waiting client has nothing to say until its turn comes, so its limit is the queue's.
  const std::uint32_t limitMs = session.state == SessionState::Waiting
                                    ? settings_.queueIdleTimeoutMs
                                    : settings_.idleTimeoutMs;
  return session.lastMessageAt + milliseconds(limitMs);
}

// Tests the conditions in the same order as IdleDeadline, so that the reason names the limit that
// really ran out. A change to one needs the same change in the other.
std::string SessionServer::ExpiryReason(const Session& session) const {
  if (session.state == SessionState::AwaitingInfo) {
    return "no info message within " + std::to_string(settings_.infoTimeoutMs) +
           " ms of connecting";
  }
  if (session.messageStartedAt) {
    if (session.awaitedBytes == 0) {
      return "a message not whole " + std::to_string(settings_.messageTimeoutMs) +
             " ms after it began";
    }
    return "a frame of " + std::to_string(session.awaitedBytes) + " bytes came slower than " +
           std::to_string(settings_.minBytesPerSecond) + " bytes/s";
  }
  if (session.state == SessionState::Waiting) {
    return "waited " + std::to_string(settings_.queueIdleTimeoutMs) + " ms for its turn";
  }
  return "no whole message for " + std::to_string(settings_.idleTimeoutMs) + " ms";
}

SessionEffects SessionServer::ExpireIdle(Clock::time_point now) {
  SessionEffects effects;
  // Ids and reasons are collected first, because End erases from sessions_ and would invalidate
  // the iterator of a loop running over it.
  std::vector<std::pair<ConnectionId, std::string>> expired;
  for (const auto& [id, session] : sessions_) {
    if (now < IdleDeadline(*session)) continue;
    expired.emplace_back(id, ExpiryReason(*session));
  }
  // Ending one session can move a waiting client to the front; it starts presenting with a fresh
  // clock, so a session already gone or no longer due is skipped.
  for (const auto& [id, reason] : expired) {
    const auto it = sessions_.find(id);
    if (it == sessions_.end() || now < IdleDeadline(*it->second)) continue;
    End(id, reason, now, effects, true);
  }
  return effects;
}

std::optional<ConnectionId> SessionServer::EvictUnidentified(Clock::time_point now) {
  // With infoTimeoutMs at 300 the grace is 300 ms; with 5000 it stays at 1000 ms.
  const auto grace =
      std::min<Clock::duration>(kEvictionGrace, std::chrono::milliseconds(settings_.infoTimeoutMs));
  const Session* oldest = nullptr;
  for (const auto& [id, session] : sessions_) {
    if (session->state != SessionState::AwaitingInfo || now - session->openedAt < grace) continue;
    // The strict comparison keeps the first one found on a tie, which is the lowest id, as the map
    // is ordered by id.
    if (oldest == nullptr || session->openedAt < oldest->openedAt) oldest = session.get();
  }
  if (oldest == nullptr) return std::nullopt;
  // Copied out now, because oldest dangles once End has erased the session.
  const ConnectionId id = oldest->id;
  const auto waitedMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(now - oldest->openedAt).count();
  // A session that never identified itself holds no turn, so ending it moves nobody.
  SessionEffects none;
  End(id, "closed for a new connection: no info message in " + std::to_string(waitedMs) + " ms",
      now, none, false);
  return id;
}

// Takes the first entry afresh each time, since End erases it. Clients behind a stopped presenter
// are still moved up and logged before their own end, but the records for them are discarded.
void SessionServer::EndAll(Clock::time_point now) {
  SessionEffects unsent;
  while (!sessions_.empty()) End(sessions_.begin()->first, "gateway stopped", now, unsent, false);
}

// Empty when there are no sessions. The result can change with any call that alters a session, so
// it should be asked for again after each one.
std::optional<Clock::time_point> SessionServer::NextIdleDeadline() const {
  std::optional<Clock::time_point> next;
  for (const auto& [id, session] : sessions_) {
    const Clock::time_point due = IdleDeadline(*session);
    if (!next || due < *next) next = due;
  }
  return next;
}

// A presenter who has not yet sent a picture leaves the previous one showing. The pointer refers
// to storage inside the server, so use it before the next call that changes sessions.
const ScreenRebuilder* SessionServer::ProjectedScreen() const {
  if (const auto presenter = queue_.Presenter()) {
    const ScreenRebuilder& screen = sessions_.at(*presenter)->screen;
    if (screen.HasPicture()) return &screen;
  }
  return lastScreen_ ? &*lastScreen_ : nullptr;
}

bool SessionServer::Handle(Session& session, const ClientMessage& message, std::size_t position,
                           Clock::time_point now, SessionEffects& effects) {
  // Exit is accepted in every state, including before the info message.
  if (message.kind == MessageKind::Exit) {
    End(session.id, "client sent exit", now, effects, true);
    return false;
  }
  switch (session.state) {
    case SessionState::AwaitingInfo:
      if (message.kind != MessageKind::Info) break;
      return TakeInfo(session, message, now, effects);
    case SessionState::Presenting:
      switch (message.kind) {
        case MessageKind::Frame:
          return TakeFrame(session, message, position, now, effects);
        case MessageKind::NoData:
          ++session.figures.noData;
          Send(effects, session.id, protocol::RecordType::Ready);
          return true;
        case MessageKind::ModeChange:
          // Checked before the code is announced, so a refused mode change leaves the screen
          // untouched.
          if (protocol::BytesPerPixel(message.colourCode) == 0) {
            End(session.id,
                "mode change to colour code " + std::to_string(message.colourCode) +
                    " refused: only 4, 8 and 16 carry pictures",
                now, effects, true);
            return false;
          }
          session.screen.AnnounceColourCode(message.colourCode);
          Send(effects, session.id, protocol::RecordType::Accepted);
          Send(effects, session.id, protocol::RecordType::Ready);
          return true;
        default:
          break;
      }
      break;
    case SessionState::Waiting:
      break;
  }
  // Every message that does not fit the state arrives here by break. The reason is built before
  // End runs, while session still exists.
  End(session.id, UnexpectedReason(session.state, message.kind, position), now, effects, true);
  return false;
}

bool SessionServer::TakeInfo(Session& session, const ClientMessage& message, Clock::time_point now,
                             SessionEffects& effects) {
  session.screen.AnnounceColourCode(message.colourCode);
  if (!settings_.password.empty() && message.password != settings_.password) {
    // The verdict is written, then the connection closed: a refused client has nothing more to
    // say, and a connection kept open for it would hold a place another client may need.
    Send(effects, session.id, protocol::RecordType::PasswordRefused);
    End(session.id, "password refused", now, effects, true);
    return false;
  }
  // The presenter does not count against the limit: with queueLimit 4, one presents, four wait and
  // the next is refused. Testing for a presenter first lets a limit of 0 still admit a client when
  // nobody presents.
  if (queue_.Presenter() && queue_.Waiting() >= settings_.queueLimit) {
    End(session.id,
        "queue full: " + std::to_string(queue_.Waiting()) + " clients already wait their turn", now,
        effects, true);
    return false;
  }
  TakeRank(session, queue_.Join(session.id), now, effects);
  return true;
}

bool SessionServer::TakeFrame(Session& session, const ClientMessage& message, std::size_t position,
                              Clock::time_point now, SessionEffects& effects) {
  // Reads the clock itself, because now is fixed for the whole call and would measure nothing.
  const Clock::time_point started = Clock::now();
  const protocol::DecodeError error =
      session.screen.ApplyFrame(message.header, message.payload, rules_.get());
  session.figures.decodeTime += Clock::now() - started;
  if (error != protocol::DecodeError::None) {
    End(session.id, MalformedReason(position, error), now, effects, true);
    return false;
  }
  // This counter belongs to the session and drives the scripted close and refresh. framesDecoded_
  // runs across all sessions and drives screen saving, so 3 frames from one client and 2 from the
  // next reach a screenEveryFrames of 5.
  const std::size_t frames = ++session.figures.frames;
  ++framesDecoded_;
  if (settings_.screenEveryFrames != 0 && framesDecoded_ % settings_.screenEveryFrames == 0) {
    // A flag rather than a count: several multiples passed within one call ask for a single save.
    effects.screenDue = true;
  }
  // frames is at least 1 here, so the default setting of 0 never matches.
  if (frames == settings_.closeAfterFrames) {
    End(session.id, "closed after " + std::to_string(frames) + " frames as scripted", now, effects,
        true);
    return false;
  }
  // The test for zero also keeps the remainder from dividing by zero. With a setting of 10, frames
  // 10 and 20 put a refresh request ahead of their Ready.
  if (settings_.refreshEveryFrames != 0 && frames % settings_.refreshEveryFrames == 0) {
    Send(effects, session.id, protocol::RecordType::RefreshRequest);
  }
  Send(effects, session.id, protocol::RecordType::Ready);
  return true;
}

// Serves both a client that has just joined and one moved up by End, so a promoted client receives
// the same Accepted record as one that found the queue empty.
void SessionServer::TakeRank(Session& session, std::size_t rank, Clock::time_point now,
                             SessionEffects& effects) {
  const std::string name = "session " + std::to_string(session.id);
  if (rank == 0) {
    session.state = SessionState::Presenting;
    session.presentingSince = now;
    // Time spent waiting for the turn is not silence.
    session.lastMessageAt = now;
    Log(name + " presents");
    Send(effects, session.id, protocol::RecordType::Accepted);
    return;
  }
  session.state = SessionState::Waiting;
  Log(name + " waits at rank " + std::to_string(rank));
  Send(effects, session.id, protocol::RecordType::QueueRank, RankArgument(rank));
}

// The id is taken by value because callers pass session.id, which is destroyed halfway through.
// For the same reason, reason must not refer to text held in the session.
void SessionServer::End(ConnectionId id, const std::string& reason, Clock::time_point now,
                        SessionEffects& effects, bool byGateway) {
  const auto it = sessions_.find(id);
  Session& session = *it->second;
  if (session.state == SessionState::Presenting) {
    session.figures.presentingTime += now - session.presentingSince;
    // Moved out before the erase, so the last picture outlives its session. A presenter who sent
    // none does not replace the older picture.
    if (session.screen.HasPicture()) lastScreen_ = std::move(session.screen);
  }
  Log("session " + std::to_string(id) + " (" + session.peer + ") ended, " + reason + ": " +
      FormatSessionFigures(session.figures));
  sessions_.erase(it);
  // Listed only when the caller has yet to learn that it must close the connection.
  if (byGateway) effects.ended.push_back(id);
  // If 3 presents while 5 and 8 wait, ending 3 sends Accepted to 5 and rank 1 to 8. A session that
  // never joined the queue yields no changes.
  for (const RankChange& change : queue_.Leave(id)) {
    TakeRank(*sessions_.at(change.id), change.rank, now, effects);
  }
}

// Only appends to effects, so the order of the calls is the order in which the records are to be
// written.
void SessionServer::Send(SessionEffects& effects, ConnectionId id, protocol::RecordType type,
                         std::int8_t argument) const {
  if (settings_.unknownRecords) {
    effects.records.push_back({id, protocol::BuildGatewayRecord(std::uint8_t{0})});
    effects.records.push_back({id, protocol::BuildGatewayRecord(std::uint8_t{7})});
  }
  effects.records.push_back({id, protocol::BuildGatewayRecord(type, argument)});
}

void SessionServer::Log(const std::string& line) const {
  if (log_) log_(line);
}

}  // namespace showcast::gateway
