/*
 * Implements the test side of a gateway conversation over blocking IPv4 sockets on loopback. Reads
 * go through a poll with a time limit first, so a silent gateway makes a test fail instead of
 * hang.
 */
#include "tests/gateway/loopback_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace showcast::gateway::testing {
namespace {

// Port 0 lets the kernel pick a free port when the address is bound.
sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in endpoint{};
  endpoint.sin_family = AF_INET;
  endpoint.sin_port = htons(port);
  endpoint.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return endpoint;
}

// A hang-up or socket error also counts as readable, so callers learn of it from recv. A timeout
// and a failed poll both give false.
bool Readable(int fd, int timeoutMs) {
  pollfd polled{fd, POLLIN, 0};
  return ::poll(&polled, 1, timeoutMs) == 1;
}

}  // namespace

LoopbackTcpClient::LoopbackTcpClient(std::uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in endpoint = Loopback(port);
  if (fd_ >= 0 &&
      ::connect(fd_, reinterpret_cast<const sockaddr*>(&endpoint), sizeof endpoint) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

LoopbackTcpClient::~LoopbackTcpClient() {
  if (fd_ >= 0) ::close(fd_);
}

void LoopbackTcpClient::Send(const Bytes& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // Without MSG_NOSIGNAL, writing to a connection the gateway has closed would raise SIGPIPE and
    // end the test program.
    const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

std::optional<protocol::GatewayRecord> LoopbackTcpClient::ReadRecord(int timeoutMs) {
  protocol::GatewayRecord record{};
  std::size_t got = 0;
  // TCP may deliver a record in pieces. The limit applies to each wait, so a record that trickles
  // in can take longer than timeoutMs in all.
  while (got < record.size()) {
    if (!Readable(fd_, timeoutMs)) return std::nullopt;
    const ssize_t n = ::recv(fd_, record.data() + got, record.size() - got, 0);
    if (n <= 0) return std::nullopt;
    got += static_cast<std::size_t>(n);
  }
  return record;
}

bool LoopbackTcpClient::ClosedByGateway(int timeoutMs) {
  if (!Readable(fd_, timeoutMs)) return false;
  std::uint8_t byte = 0;
  // Only an orderly close reads as 0; a reset gives -1 and so false. A byte that does arrive is
  // consumed, which would leave a later ReadRecord one byte off.
  return ::recv(fd_, &byte, 1, 0) == 0;
}

bool LoopbackTcpClient::StaysOpen(int timeoutMs) {
  // The end is fixed once, so arriving data does not extend the wait: with 300 ms, bytes after 100
  // ms leave about 200 ms for the next poll.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return true;
    if (!Readable(fd_, static_cast<int>(left.count()))) return true;
    std::uint8_t bytes[256];
    if (::recv(fd_, bytes, sizeof bytes, 0) <= 0) return false;
  }
}

LoopbackUdpClient::LoopbackUdpClient() {
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  const sockaddr_in endpoint = Loopback(0);
  // Unbound, its first datagram would bind it to every address instead of loopback's.
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<const sockaddr*>(&endpoint), sizeof endpoint) != 0) {
    // The destructor does not run when a constructor throws, so the socket is closed here.
    if (fd_ >= 0) ::close(fd_);
    throw std::runtime_error("the loopback UDP client cannot bind to 127.0.0.1");
  }
}

LoopbackUdpClient::~LoopbackUdpClient() {
  if (fd_ >= 0) ::close(fd_);
}

void LoopbackUdpClient::SendTo(std::uint16_t port, const Bytes& datagram, const char* address) {
  sockaddr_in endpoint = Loopback(port);
  ::inet_pton(AF_INET, address, &endpoint.sin_addr);
  if ((ntohl(endpoint.sin_addr.s_addr) >> 24) != 127) return;  // tests stay on loopback
  ::sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&endpoint),
           sizeof endpoint);
}

std::optional<Bytes> LoopbackUdpClient::Receive(int timeoutMs) {
  if (!Readable(fd_, timeoutMs)) return std::nullopt;
  Bytes datagram(2048);
  const ssize_t n = ::recv(fd_, datagram.data(), datagram.size(), 0);
  // Zero is an empty datagram, returned as empty Bytes and not as nothing; one longer than 2048
  // bytes is cut to that size.
  if (n < 0) return std::nullopt;
  datagram.resize(static_cast<std::size_t>(n));
  return datagram;
}

}  // namespace showcast::gateway::testing
