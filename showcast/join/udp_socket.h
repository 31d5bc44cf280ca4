// A UDP/IPv4 socket for discovery: may broadcast, waits for datagrams with a bound, never blocks on
// a read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/clock.h"

namespace showcast::join {

struct Ipv4Endpoint {
  std::uint32_t addressNetworkOrder = 0;
  std::uint16_t port = 0;
};

// The endpoint for dotted-quad `address` and `port`, or nothing if the address does not parse.
std::optional<Ipv4Endpoint> ParseEndpoint(std::string_view address, std::uint16_t port);

enum class WaitOutcome { Readable, TimedOut, Failed };

class UdpSocket {
 public:
  UdpSocket() = default;
  ~UdpSocket();
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  // Creates the socket, allows broadcasts and binds it to `local`; false, left closed, on any
  // failure.
  bool Open(const Ipv4Endpoint& local);
  // Closes the socket if it is open.
  void Close();
  // Whether the socket is open.
  bool IsOpen() const { return fd_ >= 0; }
  // The port the open socket is bound to, or nothing when closed.
  std::optional<std::uint16_t> LocalPort() const;
  // Sends `bytes` as one datagram to `destination`; false if the send failed.
  bool SendTo(const Ipv4Endpoint& destination, std::span<const std::uint8_t> bytes);
  // Waits up to `timeout` for a datagram to arrive.
  WaitOutcome WaitReadable(platform::Milliseconds timeout);
  // Takes one waiting datagram into `buffer`, cut to its size, and returns how many bytes it kept;
  // 0 when nothing is waiting after all, nothing when the socket failed.
  std::optional<std::size_t> Receive(std::span<std::uint8_t> buffer);

 private:
  int fd_ = -1;
};

}  // namespace showcast::join
