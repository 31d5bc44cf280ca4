// Loopback stand-ins for gateways: hand-built replies, sent exactly when and as often as a test
// says.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"

namespace showcast::join::testing {

using Bytes = std::vector<std::uint8_t>;

struct ReplyFields {
  std::string address = "127.0.0.1";
  std::uint16_t port = 14672;
  std::string name = "Meeting room";
  std::array<std::uint8_t, 3> modeSupport{1, 1, 0};
  std::uint8_t passwordFlag = 0x80;
  std::string mac = "00E04C680001";
};

// A 78-byte reply carrying `fields`; text longer than its field is cut to the field.
Bytes BuildReply(const ReplyFields& fields);

// A UDP socket on 127.0.0.1 with a system-chosen port.
class LoopbackSocket {
 public:
  LoopbackSocket();
  ~LoopbackSocket();
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;

  // The port the socket is bound to.
  std::uint16_t Port() const { return port_; }
  // Sends one datagram to 127.0.0.1:`port`.
  void SendTo(std::uint16_t port, const Bytes& datagram) const;
  // The socket descriptor, for waiting and reading.
  int Fd() const { return fd_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

struct ReceivedRequest {
  Bytes bytes;
  std::uint16_t sourcePort = 0;
};

// Answers the `index`th request (counting from 0) with the returned datagrams, in order.
using Responder = std::function<std::vector<Bytes>(std::size_t index)>;

class FakeGateway {
 public:
  explicit FakeGateway(Responder responder);
  ~FakeGateway();
  FakeGateway(const FakeGateway&) = delete;
  FakeGateway& operator=(const FakeGateway&) = delete;

  // The port requests go to.
  std::uint16_t Port() const { return socket_.Port(); }
  // Waits up to `timeout` until `count` requests have arrived; returns all that arrived.
  std::vector<ReceivedRequest> WaitForRequests(std::size_t count, platform::Milliseconds timeout);
  // The requests that arrived so far.
  std::vector<ReceivedRequest> Requests();

 private:
  void Serve();

  Responder responder_;
  LoopbackSocket socket_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<ReceivedRequest> requests_;
  std::atomic<bool> stopping_{false};
  std::thread server_;
};

// Sends one datagram to a port again and again, `intervalMs` apart, until stopped or `limit`
// passed.
class DatagramStream {
 public:
  DatagramStream(std::uint16_t port, Bytes datagram, platform::Milliseconds intervalMs,
                 platform::Milliseconds limit);
  ~DatagramStream();
  DatagramStream(const DatagramStream&) = delete;
  DatagramStream& operator=(const DatagramStream&) = delete;

  // Whether the stream is still sending, that is, its time limit has not run out.
  bool StillSending() const { return !expired_.load(); }

 private:
  std::atomic<bool> stopping_{false};
  std::atomic<bool> expired_{false};
  std::thread sender_;
};

}  // namespace showcast::join::testing
