// One ICMP socket that sends echo requests and hands back only the replies that belong to it.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

#include "outside/echoprobe/icmp_packet.h"

namespace showcast::echoprobe {

enum class SocketKind {
  kDatagram,  // unprivileged; the kernel picks the identifier and checksums outgoing requests
  kRaw,       // needs CAP_NET_RAW; sees every echo reply of the host, so ours carry our identifier
};

struct ReplyFrom {
  std::uint32_t source = 0;
  std::uint16_t sequence = 0;
};

enum class ReceiveOutcome { kReply, kTimedOut, kFailed };

struct Received {
  ReceiveOutcome outcome = ReceiveOutcome::kTimedOut;
  ReplyFrom reply;
};

class IcmpSocket {
 public:
  // A socket of `kind`; nothing when the system refuses it.
  static std::optional<IcmpSocket> Open(SocketKind kind);
  // The datagram kind where ping_group_range allows it, else the raw kind; nothing when neither.
  static std::optional<IcmpSocket> OpenAny();

  IcmpSocket(IcmpSocket&& other) noexcept;
  IcmpSocket& operator=(IcmpSocket&&) = delete;
  IcmpSocket(const IcmpSocket&) = delete;
  IcmpSocket& operator=(const IcmpSocket&) = delete;
  ~IcmpSocket();

  // Which kind the system gave.
  SocketKind kind() const { return kind_; }

  // Lets replies from `address` alone reach a datagram socket and reports ICMP errors for it;
  // false when refused.
  bool Connect(std::uint32_t address);

  // Sends echo request `sequence` to `address`; false when the system did not take it.
  bool Send(std::uint32_t address, std::uint16_t sequence);

  // Waits until `deadline` for the next echo reply that carries this socket's cookie (and for
  // the raw kind its identifier); kFailed when the socket reported an error.
  Received Receive(std::chrono::steady_clock::time_point deadline);

 private:
  IcmpSocket(int fd, SocketKind kind);

  int fd_ = -1;
  SocketKind kind_;
  std::uint16_t identifier_ = 0;
  std::array<std::uint8_t, kCookieBytes> cookie_{};
};

}  // namespace showcast::echoprobe
