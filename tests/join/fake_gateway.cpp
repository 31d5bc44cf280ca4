/*
 * Builds reply datagrams by hand and moves them over real UDP sockets on the loopback address.
 * FakeGateway runs a thread that records each request it receives and answers with whatever its
 * responder returns, while DatagramStream runs a thread that repeats one datagram. Both threads
 * are stopped by an atomic flag and joined in the destructor. The request list is shared with the
 * test thread and guarded by a mutex.
 */
#include "tests/join/fake_gateway.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace showcast::join::testing {
namespace {

using namespace std::chrono_literals;

sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

// Writes no terminator: shorter text is followed by the zeros BuildReply starts with, and text
// that fills the field has none.
void CopyText(const std::string& text, Bytes& reply, std::size_t offset, std::size_t fieldBytes) {
  std::copy_n(text.begin(), std::min(text.size(), fieldBytes),
              reply.begin() + static_cast<std::ptrdiff_t>(offset));
}

}  // namespace

Bytes BuildReply(const ReplyFields& fields) {
  Bytes reply(78, 0);
  CopyText("ZADEVESERVER", reply, 0, 12);
  CopyText(fields.address, reply, 12, 15);
  // Low byte first: port 14672 is 0x3950, so 0x50 goes to offset 27 and 0x39 to 28.
  reply[27] = static_cast<std::uint8_t>(fields.port & 0xFF);
  reply[28] = static_cast<std::uint8_t>(fields.port >> 8);
  CopyText(fields.name, reply, 29, 33);
  std::copy(fields.modeSupport.begin(), fields.modeSupport.end(), reply.begin() + 62);
  reply[65] = fields.passwordFlag;
  CopyText(fields.mac, reply, 66, 12);
  return reply;
}

LoopbackSocket::LoopbackSocket() {
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = Loopback(0);
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    throw std::runtime_error("cannot bind a UDP socket on 127.0.0.1");
  }
  // Binding to port 0 lets the system pick, so the real port has to be read back.
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &length);
  port_ = ntohs(bound.sin_port);
}

LoopbackSocket::~LoopbackSocket() {
  if (fd_ >= 0) ::close(fd_);
}

void LoopbackSocket::SendTo(std::uint16_t port, const Bytes& datagram) const {
  const sockaddr_in address = Loopback(port);
  ::sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&address),
           sizeof address);
}

// The thread uses the other members at once, so server_ must stay the last one declared.
FakeGateway::FakeGateway(Responder responder)
    : responder_(std::move(responder)), server_([this] { Serve(); }) {}

FakeGateway::~FakeGateway() {
  stopping_ = true;
  server_.join();
}

// On a timeout the result holds fewer than `count` requests, so callers must check its size.
std::vector<ReceivedRequest> FakeGateway::WaitForRequests(std::size_t count,
                                                          platform::Milliseconds timeout) {
  std::unique_lock lock(mutex_);
  arrived_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
  return requests_;
}

std::vector<ReceivedRequest> FakeGateway::Requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

void FakeGateway::Serve() {
  while (!stopping_) {
    pollfd entry{socket_.Fd(), POLLIN, 0};
    // The 20 ms limit lets the loop notice stopping_ when no request comes.
    if (::poll(&entry, 1, 20) <= 0) continue;
    std::array<std::uint8_t, 512> buffer{};
    sockaddr_in source{};
    socklen_t length = sizeof source;
    const ssize_t size = ::recvfrom(socket_.Fd(), buffer.data(), buffer.size(), MSG_DONTWAIT,
                                    reinterpret_cast<sockaddr*>(&source), &length);
    if (size < 0) continue;
    ReceivedRequest request{Bytes(buffer.begin(), buffer.begin() + size), ntohs(source.sin_port)};
    std::size_t index = 0;
    {
      // Recording comes before replying, so a client that has a reply can rely on its request
      // being listed. The lock is released before the responder runs.
      std::lock_guard lock(mutex_);
      index = requests_.size();
      requests_.push_back(request);
    }
    for (const Bytes& reply : responder_(index)) socket_.SendTo(request.sourcePort, reply);
    arrived_.notify_all();
  }
}

DatagramStream::DatagramStream(std::uint16_t port, Bytes datagram,
                               platform::Milliseconds intervalMs, platform::Milliseconds limit)
    : sender_([this, port, datagram = std::move(datagram), intervalMs, limit] {
        LoopbackSocket socket;
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!stopping_) {
          // Checked before each send, so a zero limit sends nothing. Only this path sets expired_;
          // stopping the stream does not.
          if (std::chrono::steady_clock::now() >= end) {
            expired_ = true;
            return;
          }
          socket.SendTo(port, datagram);
          if (intervalMs > 0ms) std::this_thread::sleep_for(intervalMs);
        }
      }) {}

// May wait out one interval, as the sleep is not interrupted.
DatagramStream::~DatagramStream() {
  stopping_ = true;
  sender_.join();
}

}  // namespace showcast::join::testing
