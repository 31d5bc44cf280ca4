// A client's sockets on loopback for talking to a gateway in tests; every wait has a time limit.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "protocol/gateway_record.h"

namespace showcast::gateway::testing {

using Bytes = std::vector<std::uint8_t>;

class LoopbackTcpClient {
 public:
  explicit LoopbackTcpClient(std::uint16_t port);  // connects to 127.0.0.1:port
  ~LoopbackTcpClient();
  LoopbackTcpClient(const LoopbackTcpClient&) = delete;
  LoopbackTcpClient& operator=(const LoopbackTcpClient&) = delete;

  // False if the connection was refused.
  bool Connected() const { return fd_ >= 0; }
  // Sends every byte unless the gateway has closed the connection.
  void Send(const Bytes& bytes);
  // The next whole record; nothing if the gateway closed first or was silent for timeoutMs.
  std::optional<protocol::GatewayRecord> ReadRecord(int timeoutMs = 5000);
  // True once the gateway closes the connection; false if bytes or timeoutMs come first.
  bool ClosedByGateway(int timeoutMs = 5000);
  // Waits timeoutMs, reading and dropping what the gateway sends meanwhile; false as soon as
  // the gateway closes or resets the connection.
  bool StaysOpen(int timeoutMs);

 private:
  int fd_ = -1;
};

class LoopbackUdpClient {
 public:
  LoopbackUdpClient();  // bound to 127.0.0.1, any port; may send to 127.255.255.255
  ~LoopbackUdpClient();
  LoopbackUdpClient(const LoopbackUdpClient&) = delete;
  LoopbackUdpClient& operator=(const LoopbackUdpClient&) = delete;

  // Sends one datagram to address:port; the address must be a loopback one.
  void SendTo(std::uint16_t port, const Bytes& datagram, const char* address = "127.0.0.1");
  // The next datagram; nothing if none came within timeoutMs.
  std::optional<Bytes> Receive(int timeoutMs = 5000);

 private:
  int fd_ = -1;
};

}  // namespace showcast::gateway::testing
