/*
 * Plays the gateway's side of a session over real loopback sockets. The constructor listens at
 * once, so a client can connect to Port() before the test calls Accept, and sending and reading
 * then use that one accepted connection. Waits for a client or for data are bounded, so a silent
 * client makes a test fail instead of hang.
 */
#include "tests/stream/fake_gateway.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace showcast::stream::testing {
namespace {

constexpr int kWaitMs = 2000;

sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Asks the socket for its port, because binding to port 0 lets the system choose one.
std::uint16_t BoundPort(int fd) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  return ntohs(address.sin_port);
}

}  // namespace

FakeGateway::FakeGateway() : listener_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  const sockaddr_in address = Loopback(0);
  if (listener_ < 0 ||
      bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, 4) != 0) {
    throw std::runtime_error("fake gateway cannot listen on loopback");
  }
  port_ = BoundPort(listener_);
}

FakeGateway::~FakeGateway() {
  CloseConnection();
  close(listener_);
}

bool FakeGateway::Accept() {
  // Polling first puts a limit on the wait, since accept4 on this blocking socket would otherwise
  // wait without end.
  pollfd waiting{listener_, POLLIN, 0};
  if (poll(&waiting, 1, kWaitMs) != 1) return false;
  connection_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  return connection_ >= 0;
}

void FakeGateway::SendRecord(std::uint8_t type, std::uint8_t argument) {
  // A record is 16 bytes, all zero except the type at offset 12 and the argument at 13.
  std::uint8_t record[16] = {};
  record[12] = type;
  record[13] = argument;
  SendBytes(record);
}

void FakeGateway::SendBytes(std::span<const std::uint8_t> bytes) {
  // MSG_NOSIGNAL turns a connection closed by the client into an error here, where SIGPIPE would
  // end the whole test program. A partial send counts as a failure too.
  if (send(connection_, bytes.data(), bytes.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(bytes.size())) {
    throw std::runtime_error("fake gateway cannot send");
  }
}

std::vector<std::uint8_t> FakeGateway::Read(std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  std::size_t have = 0;
  // TCP may deliver the bytes in pieces, so reading goes on until n have arrived. The time limit
  // starts anew for each piece.
  while (have < n) {
    pollfd waiting{connection_, POLLIN, 0};
    if (poll(&waiting, 1, kWaitMs) != 1) break;
    const ssize_t got = recv(connection_, bytes.data() + have, n - have, 0);
    if (got <= 0) break;
    have += static_cast<std::size_t>(got);
  }
  // Cuts off the part that was never filled, so the size tells the caller how much arrived.
  bytes.resize(have);
  return bytes;
}

void FakeGateway::CloseConnection() {
  if (connection_ >= 0) close(connection_);
  // Marks the connection as closed, so a test may close it and the destructor does not close the
  // same descriptor again.
  connection_ = -1;
}

// Binds a port without listening on it, notes its number and gives it back, so a connection
// attempt there finds no listener.
std::uint16_t ClosedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = Loopback(0);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    throw std::runtime_error("no free loopback port to close");
  }
  const std::uint16_t port = BoundPort(fd);
  close(fd);
  return port;
}

}  // namespace showcast::stream::testing
