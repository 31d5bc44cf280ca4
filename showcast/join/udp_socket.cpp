#include "showcast/join/udp_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>

#include "platform/limited_broadcast.h"

namespace showcast::join {
namespace {

sockaddr_in ToSockaddr(const Ipv4Endpoint& endpoint) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = endpoint.addressNetworkOrder;
  address.sin_port = htons(endpoint.port);
  return address;
}

}  // namespace

std::optional<Ipv4Endpoint> ParseEndpoint(std::string_view address, std::uint16_t port) {
  const std::string text(address);
  in_addr parsed{};
  if (::inet_pton(AF_INET, text.c_str(), &parsed) != 1) return std::nullopt;
  return Ipv4Endpoint{parsed.s_addr, port};
}

UdpSocket::~UdpSocket() {
  Close();
}

bool UdpSocket::Open(const Ipv4Endpoint& local) {
  Close();
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  const int on = 1;
  const sockaddr_in address = ToSockaddr(local);
  if (::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
      ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    Close();
    return false;
  }
  return true;
}

void UdpSocket::Close() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}

std::optional<std::uint16_t> UdpSocket::LocalPort() const {
  if (fd_ < 0) return std::nullopt;
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::nullopt;
  return ntohs(address.sin_port);
}

bool UdpSocket::SendTo(const Ipv4Endpoint& destination, std::span<const std::uint8_t> bytes) {
  return platform::SendDatagram(fd_, bytes, ToSockaddr(destination));
}

WaitOutcome UdpSocket::WaitReadable(platform::Milliseconds timeout) {
  // A signal cuts poll short; the wait then goes on for what is left of the time-out.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<platform::Milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd entry{fd_, POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
    if (ready > 0) {
      return (entry.revents & (POLLERR | POLLNVAL)) != 0 ? WaitOutcome::Failed
                                                         : WaitOutcome::Readable;
    }
    if (ready == 0) return WaitOutcome::TimedOut;
    if (errno != EINTR) return WaitOutcome::Failed;
  }
}

std::optional<std::size_t> UdpSocket::Receive(std::span<std::uint8_t> buffer) {
  // Readiness can be withdrawn (a datagram with a bad checksum is dropped late): never block here.
  const ssize_t received = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
  if (received >= 0) return static_cast<std::size_t>(received);
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
  return std::nullopt;
}

}  // namespace showcast::join
