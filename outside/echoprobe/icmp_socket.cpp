#include "outside/echoprobe/icmp_socket.h"

#include <arpa/inet.h>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <random>

namespace showcast::echoprobe {
namespace {

sockaddr_in SocketAddressOf(std::uint32_t address) {
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_addr.s_addr = htonl(address);
  return target;
}

int SocketTypeOf(SocketKind kind) {
  return kind == SocketKind::kDatagram ? SOCK_DGRAM : SOCK_RAW;
}

// Without it a raw socket would queue every ICMP message the host receives.
bool PassOnlyEchoReplies(int fd) {
  icmp_filter filter{};
  // A set bit blocks that ICMP type. Echo reply is type 0, so the mask is 0xFFFFFFFE and lets only
  // that type through.
  filter.data = ~(1U << ICMP_ECHOREPLY);
  return setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter) == 0;
}

int MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() <= 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

std::optional<IcmpSocket> IcmpSocket::Open(SocketKind kind) {
  const int fd = socket(AF_INET, SocketTypeOf(kind) | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd < 0) return std::nullopt;
  if (kind == SocketKind::kRaw && !PassOnlyEchoReplies(fd)) {
    // No IcmpSocket owns the descriptor yet, so no destructor would close it.
    close(fd);
    return std::nullopt;
  }
  return IcmpSocket(fd, kind);
}

std::optional<IcmpSocket> IcmpSocket::OpenAny() {
  std::optional<IcmpSocket> datagram = Open(SocketKind::kDatagram);
  if (datagram) return datagram;
  return Open(SocketKind::kRaw);
}

IcmpSocket::IcmpSocket(int fd, SocketKind kind) : fd_(fd), kind_(kind) {
  // Random values keep replies to other pinging sockets on the host from being taken for this
  // one's.
  std::random_device random;
  identifier_ = static_cast<std::uint16_t>(random());
  for (std::uint8_t& byte : cookie_) byte = static_cast<std::uint8_t>(random());
}

IcmpSocket::IcmpSocket(IcmpSocket&& other) noexcept
    : fd_(other.fd_), kind_(other.kind_), identifier_(other.identifier_), cookie_(other.cookie_) {
  // The source must give up the descriptor, or its destructor would close it under the new owner.
  other.fd_ = -1;
}

IcmpSocket::~IcmpSocket() {
  if (fd_ >= 0) close(fd_);
}

bool IcmpSocket::Connect(std::uint32_t address) {
  const sockaddr_in target = SocketAddressOf(address);
  return connect(fd_, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0;
}

bool IcmpSocket::Send(std::uint32_t address, std::uint16_t sequence) {
  const std::vector<std::uint8_t> request = BuildEchoRequest(identifier_, sequence, cookie_);
  const sockaddr_in target = SocketAddressOf(address);
  const ssize_t sent = sendto(fd_, request.data(), request.size(), MSG_NOSIGNAL,
                              reinterpret_cast<const sockaddr*>(&target), sizeof target);
  return sent == static_cast<ssize_t>(request.size());
}

Received IcmpSocket::Receive(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    pollfd ready{fd_, POLLIN, 0};
    const int polled = poll(&ready, 1, MillisecondsUntil(deadline));
    if (polled == 0) return {ReceiveOutcome::kTimedOut, {}};
    if (polled < 0) {
      if (errno == EINTR) continue;
      return {ReceiveOutcome::kFailed, {}};
    }
    std::array<std::uint8_t, 1500> packet{};
    sockaddr_in from{};
    socklen_t fromBytes = sizeof from;
    const ssize_t got = recvfrom(fd_, packet.data(), packet.size(), MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&from), &fromBytes);
    if (got < 0 && errno != EAGAIN && errno != EINTR) return {ReceiveOutcome::kFailed, {}};
    const bool nothingRead = got < 0;
    const auto reply = nothingRead
                           ? std::nullopt
                           : ParseEchoReply(std::span(packet.data(), static_cast<std::size_t>(got)),
                                            kind_ == SocketKind::kRaw, cookie_);
    // The kernel sets its own identifier on datagram sockets and already routes replies by it.
    if (reply && (kind_ == SocketKind::kDatagram || reply->identifier == identifier_)) {
      return {ReceiveOutcome::kReply, {ntohl(from.sin_addr.s_addr), reply->sequence}};
    }
    // A steady stream of other hosts' replies must not hold the caller past its deadline.
    if (MillisecondsUntil(deadline) == 0) return {ReceiveOutcome::kTimedOut, {}};
  }
}

}  // namespace showcast::echoprobe
