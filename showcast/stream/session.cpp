#include "showcast/stream/session.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "protocol/frame_format.h"

namespace showcast::stream {
namespace {

constexpr std::size_t kSendPieceBytes = 51'200;
constexpr int kReceiverWaitMs = 1000;
// How long leaving waits for the frame being written and for room in the socket's buffer.
constexpr platform::Milliseconds kExitWait{500};

timeval ToTimeval(platform::Milliseconds ms) {
  return {static_cast<time_t>(ms.count() / 1000),
          static_cast<suseconds_t>((ms.count() % 1000) * 1000)};
}

// Connects with a bound on the wait; the platform's own connect may wait for minutes.
bool ConnectWithin(int fd, const sockaddr_in& address, platform::Milliseconds timeout) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return false;
  int result = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  if (result < 0 && errno == EINPROGRESS) {
    pollfd waiting{fd, POLLOUT, 0};
    result = poll(&waiting, 1, static_cast<int>(timeout.count()));
    if (result == 1) {
      int error = 0;
      socklen_t size = sizeof error;
      result = getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0 ? 0 : -1;
    } else {
      result = -1;
    }
  }
  return result == 0 && fcntl(fd, F_SETFL, flags) == 0;
}

}  // namespace

Session::Session(StreamingState& state, platform::MessageQueue& mainWindow, platform::Clock& clock,
                 std::function<void()> sendConnectedNotice)
    : state_(state),
      mainWindow_(mainWindow),
      clock_(clock),
      sendConnectedNotice_(std::move(sendConnectedNotice)) {}

Session::~Session() {
  StopReceiver();
  const int fd = socket_.exchange(-1);
  if (fd >= 0) CloseSocket(fd);
}

void Session::CloseSocket(int fd) const {
  if (leftCleanly_) {
    // Both sides have closed their ends: a plain close, not the reset that gives up at once.
    const linger plainClose{0, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &plainClose, sizeof plainClose);
  }
  close(fd);
}

ConnectResult Session::ConnectSession(bool connectOnly, const SessionSettings& settings,
                                      const std::string& password) {
  if (socket_.load() >= 0) return ConnectResult::AlreadyOpen;
  StopReceiver();
  sendTimeout_ = settings.sendTimeout;
  infoRequestTimeout_ = settings.infoRequestTimeout;
  leaveDrainTimeout_ = settings.leaveDrainTimeout;

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(settings.gatewayPort);
  if (inet_pton(AF_INET, settings.gatewayAddress.c_str(), &address.sin_addr) != 1) {
    return ConnectResult::ConnectFailed;
  }
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return ConnectResult::ConnectFailed;
  // Closing resets the connection at once instead of lingering over unsent bytes.
  const linger resetOnClose{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &resetOnClose, sizeof resetOnClose);
  const timeval sendLimit = ToTimeval(sendTimeout_);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
  // A frame goes out in several pieces and the gateway answers only once it has them all; with
  // Nagle's algorithm each later piece would wait for the delayed acknowledgement of the one
  // before, some 40 ms per frame.
  const int noDelay = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
  // A failed socket is closed here rather than left to the caller, so that a forgotten close
  // cannot make every later attempt report an open session.
  if (!ConnectWithin(fd, address, settings.connectTimeout)) {
    close(fd);
    return ConnectResult::ConnectFailed;
  }
  closedLocally_ = false;
  receiverStop_ = false;
  leaving_ = false;
  leftCleanly_ = false;
  gatewayClosed_.Reset();
  socket_ = fd;
  if (connectOnly) return ConnectResult::Connected;

  receiver_ = std::thread([this, fd] { ReceiverLoop(fd); });
  return SendInfo(password) != 0 ? ConnectResult::NoInfoRequest : ConnectResult::Connected;
}

int Session::SendInfo(const std::string& password) {
  const protocol::InfoMessage info =
      protocol::BuildInfoMessage(password, state_.resolutionCode.load(), state_.colourCode.load());
  const bool asked = platform::WaitFor(state_.infoRequestEvent, infoRequestTimeout_, clock_);
  state_.infoRequestEvent.Reset();
  if (!asked) return 6;
  SendAll(info);
  return 0;
}

SendResult Session::SendAll(std::span<const std::uint8_t> bytes) {
  std::lock_guard lock(writeMutex_);
  return SendAllLocked(socket_.load(), bytes);
}

SendResult Session::SendAllLocked(int fd, std::span<const std::uint8_t> bytes) {
  if (fd < 0) return SendResult::Failed;
  std::size_t offset = 0;
  while (offset < bytes.size()) {
    const std::size_t piece = std::min(kSendPieceBytes, bytes.size() - offset);
    // Only a failing test counts: a socket that is not yet writable is written to anyway.
    pollfd writable{fd, POLLOUT, 0};
    if (poll(&writable, 1, 0) < 0) return SendResult::Failed;
    // A short write is finished here rather than losing the rest of the piece.
    std::size_t sent = 0;
    while (sent < piece) {
      const ssize_t n = send(fd, bytes.data() + offset + sent, piece - sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return SendResult::Failed;
      sent += static_cast<std::size_t>(n);
    }
    offset += piece;
    clock_.Sleep(platform::Milliseconds(1));
  }
  return SendResult::Sent;
}

void Session::SendNoData() {
  std::lock_guard lock(writeMutex_);
  const int fd = socket_.load();
  if (fd < 0) return;
  [[maybe_unused]] const ssize_t ignored =
      send(fd, protocol::kNoDataMessage.data(), protocol::kNoDataMessage.size(), MSG_NOSIGNAL);
}

SendResult Session::SendModeChange(std::uint8_t resolutionCode, std::uint8_t colourCode) {
  return SendAll(protocol::BuildModeChangeMessage(resolutionCode, colourCode));
}

SendResult Session::SendExit() {
  const auto deadline = std::chrono::steady_clock::now() + kExitWait;
  const std::unique_lock lock = LockWriterBy(deadline);
  if (!lock.owns_lock()) return SendResult::Failed;
  return SendExitLocked(deadline);
}

std::unique_lock<std::mutex> Session::LockWriterBy(std::chrono::steady_clock::time_point deadline) {
  // Polled rather than a timed lock, which thread checkers cannot follow.
  std::unique_lock lock(writeMutex_, std::try_to_lock);
  while (!lock.owns_lock() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    lock.try_lock();
  }
  return lock;
}

SendResult Session::SendExitLocked(std::chrono::steady_clock::time_point deadline) {
  const int fd = socket_.load();
  if (fd < 0) return SendResult::Failed;
  // A writable stream socket has room for far more than the 11 bytes, so the message goes whole.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  pollfd writable{fd, POLLOUT, 0};
  if (poll(&writable, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0))) != 1 ||
      (writable.revents & POLLOUT) == 0) {
    return SendResult::Failed;
  }
  const ssize_t n = send(fd, protocol::kExitMessage.data(), protocol::kExitMessage.size(),
                         MSG_NOSIGNAL | MSG_DONTWAIT);
  return n == static_cast<ssize_t>(protocol::kExitMessage.size()) ? SendResult::Sent
                                                                  : SendResult::Failed;
}

bool Session::Leave() {
  {
    const auto deadline = std::chrono::steady_clock::now() + kExitWait;
    const std::unique_lock lock = LockWriterBy(deadline);
    if (lock.owns_lock() && SendExitLocked(deadline) == SendResult::Sent) {
      // From here every write fails at once, so no frame can follow the exit message, and the
      // gateway reads what was written up to the end of the stream.
      closedLocally_ = true;
      leaving_ = true;
      shutdown(socket_.load(), SHUT_WR);
    }
  }
  // Leaving with the gateway's records unread would reset the connection, and a reset throws
  // away what the gateway has not read yet.
  leftCleanly_ = leaving_.load() && receiver_.joinable() &&
                 platform::WaitFor(gatewayClosed_, leaveDrainTimeout_, clock_);
  Shutdown();
  return leftCleanly_;
}

void Session::Shutdown() {
  receiverStop_ = true;
  ShutdownSocket();
}

void Session::ShutdownSocket() {
  const int fd = socket_.load();
  if (fd < 0) return;
  closedLocally_ = true;
  shutdown(fd, SHUT_RDWR);
}

void Session::EndSession(std::uintptr_t reason) {
  state_.goEvent.Reset();
  state_.stopEvent.Set();
  // A receiver the program stops reports nothing, not even the shutdown it wakes to.
  const bool stopReceiver = reason != kPasswordRefusedReason;
  if (stopReceiver) receiverStop_ = true;
  ShutdownSocket();
  if (stopReceiver) StopReceiver();
  state_.ClearFrameSlots();
  state_.paused = 0;
  // Taking the writer lock waits out a write still in progress, which the shutdown has cut
  // short; any later write finds no socket.
  std::lock_guard lock(writeMutex_);
  const int fd = socket_.exchange(-1);
  if (fd < 0) return;
  if (receiver_.joinable()) {
    retiredSocket_ = fd;
  } else {
    CloseSocket(fd);
  }
}

void Session::StopReceiver() {
  if (!receiver_.joinable()) return;
  receiverStop_ = true;
  // A shut-down socket wakes the receiver's wait at once instead of after up to a second.
  const int fd = socket_.load();
  if (fd >= 0) shutdown(fd, SHUT_RDWR);
  receiver_.join();
  receiverStop_ = false;
  if (retiredSocket_ >= 0) {
    CloseSocket(retiredSocket_);
    retiredSocket_ = -1;
  }
}

void Session::ReceiverLoop(int fd) {
  protocol::RecordAssembler assembler;
  for (;;) {
    pollfd readable{fd, POLLIN, 0};
    const int ready = poll(&readable, 1, kReceiverWaitMs);
    if (receiverStop_) return;
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || (readable.revents & (POLLERR | POLLNVAL)) != 0) {
      if (!leaving_) {
        PostMessage(mainWindow_, kSessionEndedMessage, kWaitFailedReason, kReceiverEndedReason);
      }
      return;
    }
    if (ready == 0) continue;
    std::uint8_t bytes[protocol::kGatewayRecordBytes];
    const ssize_t n = recv(fd, bytes, protocol::kGatewayRecordBytes - assembler.Pending(), 0);
    if (receiverStop_) return;
    if (leaving_) {
      // The records that come after the exit message are read only so that closing does not
      // reset the connection; nothing acts on them.
      if (n == 0) gatewayClosed_.Set();
      if (n > 0 || (n < 0 && (errno == EINTR || errno == EAGAIN))) continue;
      return;
    }
    if (n == 0) {
      // After our own shutdown the wait on the socket is what failed, not the gateway.
      PostMessage(mainWindow_, kSessionEndedMessage, closedLocally_ ? kWaitFailedReason : 0,
                  kReceiverEndedReason);
      return;
    }
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == ETIMEDOUT) continue;
      return;
    }
    assembler.Feed(std::span(bytes, static_cast<std::size_t>(n)));
    if (const auto record = assembler.Take()) ActOnRecord(*record);
  }
}

void Session::ActOnRecord(const protocol::GatewayRecord& record) {
  switch (record[protocol::kRecordTypeOffset]) {
    case static_cast<std::uint8_t>(protocol::RecordType::Ready):
      state_.readyOwed = 0;
      if (state_.awaitModeAck.exchange(0) != 0) {
        state_.refreshEvent.Set();
        state_.capturePending = 1;
      } else {
        state_.passwordAccepted = 1;
        const auto now = static_cast<std::uint32_t>(clock_.Now().count());
        state_.roundTripMs = now - state_.sendStartTick.load();
        PostMessage(mainWindow_, kRoundTripMessage, state_.roundTripMs.load(), 0);
        state_.goEvent.Set();
        PostStatus("Ready");
      }
      break;
    case static_cast<std::uint8_t>(protocol::RecordType::RefreshRequest):
      if (state_.paused.load() == 0) {
        state_.goEvent.Reset();
        state_.refreshEvent.Set();
      }
      break;
    case static_cast<std::uint8_t>(protocol::RecordType::Accepted):
      if (state_.modeChangePending.exchange(0) != 0) {
        state_.awaitModeAck = 1;
      } else if (sendConnectedNotice_) {
        sendConnectedNotice_();
      }
      PostStatus("Connected to ");
      state_.stopEvent.Reset();
      state_.goEvent.Set();
      PostMessage(mainWindow_, kPresentationAcceptedMessage, 0, 0);
      break;
    case static_cast<std::uint8_t>(protocol::RecordType::InfoRequest):
      state_.infoRequestEvent.Set();
      break;
    case static_cast<std::uint8_t>(protocol::RecordType::PasswordRefused):
      state_.passwordAccepted = 0;
      PostMessage(mainWindow_, kSessionEndedMessage, kPasswordRefusedReason, 0);
      break;
    case static_cast<std::uint8_t>(protocol::RecordType::QueueRank): {
      char text[32];
      std::snprintf(
          text, sizeof text, "Rank %d",
          static_cast<int>(static_cast<std::int8_t>(record[protocol::kRecordArgumentOffset])));
      PostStatus(text);
      break;
    }
    default:
      break;
  }
}

void Session::PostStatus(std::string text) {
  mainWindow_.Post({kStatusTextMessage, 0, 0, std::move(text)});
}

}  // namespace showcast::stream
