/*
 * Runs each connection as a small state machine and answers through SessionEffects, without
 * touching a socket. Receive buffers bytes and cuts them into messages for Handle, which passes
 * info messages to TakeInfo and frames to TakeFrame. The sessions share one queue: TakeInfo joins
 * it, and End leaves it and hands the changed ranks to TakeRank, which is how a waiting client
 * comes to present. End destroys the session object, so code holding a reference to it must return
 * at once. Time comes in as `now`, except where decoding is measured.
 */
#include "gateway/session_server.h"

#include <algorithm>
#include <utility>

#include "gateway/session_figures.h"
#include "protocol/decode_error.h"

namespace showcast::gateway {
namespace {

// Info moves a session from AwaitingInfo to one of the other three. After that the only change is
// from Waiting to Presenting; Refused and Presenting last until the session ends.
enum class SessionState {
  AwaitingInfo,
  Refused,  // the password was wrong; the client is expected to close
  Waiting,  // another client presents
  Presenting,
};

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

std::string MalformedReason(std::size_t position, protocol::DecodeError error) {
  return "malformed stream at byte " + std::to_string(position) + ": " +
         std::string(protocol::DescribeDecodeError(error));
}

// The last wording serves a presenting client, for example one that sends a second info message.
std::string UnexpectedReason(SessionState state, MessageKind kind, std::size_t position) {
  const char* when = state == SessionState::AwaitingInfo ? " before the info message"
                     : state == SessionState::Waiting    ? " while waiting to present"
                                                         : " after the info message";
  return MessageName(kind) + " at byte " + std::to_string(position) + when;
}

// The rank travels in a signed byte.
std::int8_t RankArgument(std::size_t rank) {
  // Ranks above 127 are reported as 127 instead of wrapping to a negative number.
  return static_cast<std::int8_t>(std::min<std::size_t>(rank, INT8_MAX));
}

}  // namespace

// inboxOffset plus an index into inbox gives a position in the whole stream: after 100 handled
// bytes, a fault at index 20 is reported at byte 120.
struct SessionServer::Session {
  ConnectionId id = 0;
  std::string peer;
  SessionState state = SessionState::AwaitingInfo;
  std::vector<std::uint8_t> inbox;  // the start of a message not yet whole
  std::size_t inboxOffset = 0;      // stream position of inbox[0], for error reports
  ScreenRebuilder screen;
  SessionFigures figures;
  Clock::time_point lastInputAt;
  Clock::time_point presentingSince;
};

// Members are initialised in the order the class declares them, so settings_ is already filled
// when rules_ reads `strict` from it.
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
  session->lastInputAt = now;
  Log("session " + std::to_string(id) + " opened by " + session->peer);
  // The id must not belong to an open session: the assignment would replace that session without
  // End, and so without the queue hearing of it.
  sessions_[id] = std::move(session);
  SessionEffects effects;
  // Without the request the session still runs into the idle time-out, as its clock was started
  // above.
  if (settings_.sendInfoRequest) Send(effects, id, protocol::RecordType::InfoRequest);
  return effects;
}

SessionEffects SessionServer::Receive(ConnectionId id, std::span<const std::uint8_t> bytes,
                                      Clock::time_point now) {
  SessionEffects effects;
  const auto it = sessions_.find(id);
  // Bytes for a session that has already ended are ignored without an effect.
  if (it == sessions_.end()) return effects;
  Session& session = *it->second;
  session.figures.bytesReceived += bytes.size();
  session.lastInputAt = now;
  // A refused client has nothing more to say; whatever it sends is dropped unread.
  if (session.state == SessionState::Refused) return effects;

  session.inbox.insert(session.inbox.end(), bytes.begin(), bytes.end());
  std::size_t offset = 0;
  while (offset < session.inbox.size()) {
    const ParseOutcome outcome = ParseClientMessage(std::span(session.inbox).subspan(offset));
    // The unfinished message stays in the inbox and is parsed again from its start when more bytes
    // arrive.
    if (outcome.status == ParseStatus::NeedMore) break;
    const std::size_t position = session.inboxOffset + offset;
    if (outcome.status == ParseStatus::Error) {
      End(id, MalformedReason(position, outcome.error), now, effects, true);
      return effects;
    }
    // False means that `session` is gone, inbox included, so not even the offset may be stored any
    // more.
    if (!Handle(session, outcome.message, position, now, effects)) return effects;
    offset += outcome.message.size;
    // A refused password leaves the session open, so Handle returned true; messages that came in
    // the same read are dropped here.
    if (session.state == SessionState::Refused) {
      session.inbox.clear();
      return effects;
    }
  }
  // The handled bytes are cut off in one go after the loop. With messages of 4 and 4 bytes in an
  // inbox of 10, 2 bytes stay and inboxOffset grows by 8.
  session.inbox.erase(session.inbox.begin(),
                      session.inbox.begin() + static_cast<std::ptrdiff_t>(offset));
  session.inboxOffset += offset;
  return effects;
}

SessionEffects SessionServer::Disconnected(ConnectionId id, Clock::time_point now) {
  SessionEffects effects;
  // The gateway may have ended the session first, and End needs one that exists. Passing false
  // keeps the id out of `ended`, since the connection is already gone.
  if (sessions_.count(id) != 0) End(id, "client closed the connection", now, effects, false);
  return effects;
}

Clock::time_point SessionServer::IdleDeadline(const Session& session) const {
  // A waiting client has nothing to say until its turn comes, so its limit is the queue's.
  const std::uint32_t limitMs = session.state == SessionState::Waiting
                                    ? settings_.queueIdleTimeoutMs
                                    : settings_.idleTimeoutMs;
  return session.lastInputAt + std::chrono::milliseconds(limitMs);
}

SessionEffects SessionServer::ExpireIdle(Clock::time_point now) {
  SessionEffects effects;
  // Due sessions are collected first because End erases from sessions_, which would invalidate the
  // iterator of the loop below.
  std::vector<std::pair<ConnectionId, std::string>> expired;
  for (const auto& [id, session] : sessions_) {
    if (now < IdleDeadline(*session)) continue;
    expired.emplace_back(
        id, session->state == SessionState::Waiting
                ? "waited " + std::to_string(settings_.queueIdleTimeoutMs) + " ms for its turn"
                : "silent for " + std::to_string(settings_.idleTimeoutMs) + " ms");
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

// Each End erases the first session, so the loop comes to its end. A waiting client may still be
// moved up and logged on the way, but the records for it go into `unsent` and are dropped.
void SessionServer::EndAll(Clock::time_point now) {
  SessionEffects unsent;
  while (!sessions_.empty()) End(sessions_.begin()->first, "gateway stopped", now, unsent, false);
}

// Empty when no session is open. The result is outdated once a session opens, ends, receives bytes
// or changes rank, so it has to be asked for again.
std::optional<Clock::time_point> SessionServer::NextIdleDeadline() const {
  std::optional<Clock::time_point> next;
  for (const auto& [id, session] : sessions_) {
    const Clock::time_point due = IdleDeadline(*session);
    if (!next || due < *next) next = due;
  }
  return next;
}

// The pointer leads into a session or into lastScreen_, so it must not be kept across a call that
// can end a session.
const ScreenRebuilder* SessionServer::ProjectedScreen() const {
  if (const auto presenter = queue_.Presenter()) {
    const ScreenRebuilder& screen = sessions_.at(*presenter)->screen;
    // A presenter that has sent no full picture yet, or none since a mode change, does not blank
    // the projection: the last presenter's picture stays.
    if (screen.HasPicture()) return &screen;
  }
  return lastScreen_ ? &*lastScreen_ : nullptr;
}

bool SessionServer::Handle(Session& session, const ClientMessage& message, std::size_t position,
                           Clock::time_point now, SessionEffects& effects) {
  // Exit is taken before the state is looked at, so a client may leave while waiting or before its
  // info message.
  if (message.kind == MessageKind::Exit) {
    End(session.id, "client sent exit", now, effects, true);
    return false;
  }
  // A message that fits the state returns from inside the switch; each `break` leads to the End
  // below, which treats it as a protocol violation.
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
          // Refused before the screen hears of it, so the picture is still there for End to keep
          // as the last one projected.
          if (protocol::BytesPerPixel(message.colourCode) == 0) {
            End(session.id,
                "mode change to colour code " + std::to_string(message.colourCode) +
                    " refused: only 4, 8 and 16 carry pictures",
                now, effects, true);
            return false;
          }
          // This drops the current picture, so the next frame must be a full one.
          session.screen.AnnounceColourCode(message.colourCode);
          Send(effects, session.id, protocol::RecordType::Accepted);
          Send(effects, session.id, protocol::RecordType::Ready);
          return true;
        default:
          break;
      }
      break;
    case SessionState::Waiting:
    case SessionState::Refused:
      break;
  }
  End(session.id, UnexpectedReason(session.state, message.kind, position), now, effects, true);
  return false;
}

bool SessionServer::TakeInfo(Session& session, const ClientMessage& message, Clock::time_point now,
                             SessionEffects& effects) {
  // The colour code is not judged here; ApplyFrame refuses one it has no pixel size for when the
  // first frame arrives.
  session.screen.AnnounceColourCode(message.colourCode);
  if (!settings_.password.empty() && message.password != settings_.password) {
    session.state = SessionState::Refused;
    Log("session " + std::to_string(session.id) + ": password refused");
    Send(effects, session.id, protocol::RecordType::PasswordRefused);
    // The session stays open so that the record can reach the client; if the client does not
    // close, the idle time-out ends it.
    return true;
  }
  // The presenter does not count towards the limit: with a limit of 4, the sixth client is turned
  // away. Asking for a presenter first lets a client present even with a limit of 0.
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
  // Reads the clock itself because `now` stands still during a call. The time of a frame that
  // fails is counted too.
  const Clock::time_point started = Clock::now();
  const protocol::DecodeError error =
      session.screen.ApplyFrame(message.header, message.payload, rules_.get());
  session.figures.decodeTime += Clock::now() - started;
  if (error != protocol::DecodeError::None) {
    End(session.id, MalformedReason(position, error), now, effects, true);
    return false;
  }
  const std::size_t frames = ++session.figures.frames;
  ++framesDecoded_;
  // Counts the frames of all sessions together, unlike the two settings below, which count this
  // session's. Testing for 0 first avoids a modulo by zero.
  if (settings_.screenEveryFrames != 0 && framesDecoded_ % settings_.screenEveryFrames == 0) {
    effects.screenDue = true;
  }
  // A setting of 0 never matches, as `frames` is at least 1 here. The closing frame gets no Ready,
  // but it can still make the screen due.
  if (frames == settings_.closeAfterFrames) {
    End(session.id, "closed after " + std::to_string(frames) + " frames as scripted", now, effects,
        true);
    return false;
  }
  // With a setting of 3 the request follows frames 3, 6 and 9, and it is queued ahead of the Ready
  // for the same frame.
  if (settings_.refreshEveryFrames != 0 && frames % settings_.refreshEveryFrames == 0) {
    Send(effects, session.id, protocol::RecordType::RefreshRequest);
  }
  Send(effects, session.id, protocol::RecordType::Ready);
  return true;
}

// Serves both a client that has just joined and one that moved up because another left, so both
// are told their place in the same way.
void SessionServer::TakeRank(Session& session, std::size_t rank, Clock::time_point now,
                             SessionEffects& effects) {
  const std::string name = "session " + std::to_string(session.id);
  if (rank == 0) {
    session.state = SessionState::Presenting;
    session.presentingSince = now;
    // Time spent waiting for the turn is not silence.
    session.lastInputAt = now;
    Log(name + " presents");
    Send(effects, session.id, protocol::RecordType::Accepted);
    return;
  }
  // A client that already waits comes through here again at each step forward, for instance from
  // rank 2 to 1. Its idle clock is not restarted by that.
  session.state = SessionState::Waiting;
  Log(name + " waits at rank " + std::to_string(rank));
  Send(effects, session.id, protocol::RecordType::QueueRank, RankArgument(rank));
}

// The session must exist, as the lookup is not checked. `id` is taken by value, so it outlives the
// session even when the caller passed session.id.
void SessionServer::End(ConnectionId id, const std::string& reason, Clock::time_point now,
                        SessionEffects& effects, bool byGateway) {
  const auto it = sessions_.find(id);
  Session& session = *it->second;
  if (session.state == SessionState::Presenting) {
    session.figures.presentingTime += now - session.presentingSince;
    // Saved before the session is erased. A presenter that leaves without a picture does not
    // replace the one kept from earlier.
    if (session.screen.HasPicture()) lastScreen_ = std::move(session.screen);
  }
  // Logged before the erase, because the peer name and the figures die with the session.
  Log("session " + std::to_string(id) + " (" + session.peer + ") ended, " + reason + ": " +
      FormatSessionFigures(session.figures));
  sessions_.erase(it);
  if (byGateway) effects.ended.push_back(id);
  // Leaving comes last, so the next presenter starts when this session is already gone. If A
  // presents and B and C wait, A's end brings B an Accepted and C rank 1. A session that never
  // joined changes nothing.
  for (const RankChange& change : queue_.Leave(id)) {
    TakeRank(*sessions_.at(change.id), change.rank, now, effects);
  }
}

// Only queues the record in `effects`. With unknownRecords, one Ready becomes three entries: type
// 0, type 7, then Ready.
void SessionServer::Send(SessionEffects& effects, ConnectionId id, protocol::RecordType type,
                         std::int8_t argument) const {
  if (settings_.unknownRecords) {
    effects.records.push_back({id, protocol::BuildGatewayRecord(std::uint8_t{0})});
    effects.records.push_back({id, protocol::BuildGatewayRecord(std::uint8_t{7})});
  }
  effects.records.push_back({id, protocol::BuildGatewayRecord(type, argument)});
}

void SessionServer::Log(const std::string& line) const {
  // An empty LogLine switches logging off.
  if (log_) log_(line);
}

}  // namespace showcast::gateway
