// A scripted gateway on loopback for session tests: each test says exactly what it sends.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace showcast::stream::testing {

class FakeGateway {
 public:
  FakeGateway();  // listens on 127.0.0.1, ephemeral port
  ~FakeGateway();
  FakeGateway(const FakeGateway&) = delete;
  FakeGateway& operator=(const FakeGateway&) = delete;

  std::uint16_t Port() const { return port_; }
  // Waits up to two seconds for the client to connect; false if it does not.
  bool Accept();
  void SendRecord(std::uint8_t type, std::uint8_t argument = 0);
  void SendBytes(std::span<const std::uint8_t> bytes);
  // Reads exactly n bytes, waiting up to two seconds; fewer if the client closed or went quiet.
  std::vector<std::uint8_t> Read(std::size_t n);
  // Closes the accepted connection, as a gateway that ends the session.
  void CloseConnection();

 private:
  int listener_ = -1;
  int connection_ = -1;
  std::uint16_t port_ = 0;
};

// A loopback port with nothing listening on it.
std::uint16_t ClosedPort();

}  // namespace showcast::stream::testing
