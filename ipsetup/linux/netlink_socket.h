// A route netlink socket that sends one request at a time and collects its whole answer, with
// every receive bounded by a timeout so a silent kernel cannot hang the caller.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "ipsetup/linux/ip_status.h"

namespace showcast::iplinux {

// A request being built: header, the message's fixed part, then attributes.
class NetlinkRequest {
 public:
  NetlinkRequest(std::uint16_t type, std::uint16_t flags);

  // Appends the fixed part (ifinfomsg, ifaddrmsg, rtmsg) that follows the header.
  template <class Fixed>
  void AppendFixed(const Fixed& fixed) {
    AppendAligned(&fixed, sizeof fixed);
  }
  // Appends one attribute of `type` holding `size` bytes from `data`.
  void AppendAttribute(std::uint16_t type, const void* data, std::size_t size);
  // The finished message with its length and `sequence` written into the header.
  std::span<const char> Finish(std::uint32_t sequence);

 private:
  void AppendAligned(const void* data, std::size_t size);

  std::vector<char> bytes_;
};

// Called with each answer message's type and its payload (what follows the header).
using NetlinkVisitor = std::function<void(std::uint16_t type, std::span<const char> payload)>;

class NetlinkSocket {
 public:
  NetlinkSocket() = default;
  NetlinkSocket(const NetlinkSocket&) = delete;
  NetlinkSocket& operator=(const NetlinkSocket&) = delete;
  ~NetlinkSocket();

  // Opens the socket in the calling thread's network namespace.
  IpStatus Open(int receiveTimeoutMs);
  // Sends a dump request and hands every answer message to `visit` until the dump ends.
  IpStatus Dump(NetlinkRequest& request, const NetlinkVisitor& visit);
  // Sends a change request and waits for the kernel's acknowledgement.
  IpStatus Change(NetlinkRequest& request);

 private:
  IpStatus Send(NetlinkRequest& request);
  // Receives answer messages for the last request until `done` is reported or an error arrives.
  IpStatus Receive(const NetlinkVisitor& visit, bool untilDumpDone);

  int fd_ = -1;
  int receiveTimeoutMs_ = 0;
  std::uint32_t sequence_ = 0;
};

// Walks one received batch of answer messages, handing those of request `sequence` to `visit`.
// The status the answer ended with (dump done, change acknowledged, refused, malformed), or
// nothing when it goes on in the next batch.
std::optional<IpStatus> ReadAnswerBatch(std::span<const char> batch, std::uint32_t sequence,
                                        bool untilDumpDone, const NetlinkVisitor& visit);

// Calls `visit` with each route attribute's type and data in `attributes`.
void ForEachAttribute(
    std::span<const char> attributes,
    const std::function<void(std::uint16_t type, std::span<const char> data)>& visit);

}  // namespace showcast::iplinux
