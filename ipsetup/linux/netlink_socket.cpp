/*
 * Exchanges routing messages with the kernel: NetlinkRequest builds one message in a byte buffer,
 * and NetlinkSocket sends it and reads until the answer is complete. Open has to succeed first.
 * Dump and Change then share Send, which stamps a new sequence number, and Receive, which hands
 * what it reads to ReadAnswerBatch until that returns a status. The sequence number ties answers
 * to requests, so leftovers of a request that timed out are skipped.
 */
#include "ipsetup/linux/netlink_socket.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>

namespace showcast::iplinux {
namespace {

// Rounds up to a multiple of four, the alignment netlink uses: 5 becomes 8 and 8 stays 8.
constexpr std::size_t Align(std::size_t size) {
  return (size + NLMSG_ALIGNTO - 1) & ~std::size_t{NLMSG_ALIGNTO - 1};
}

IpStatus SystemFailure(const char* what, int error) {
  return IpStatus::Fail(IpError::kNetlink, std::string(what) + ": " + std::strerror(error), error);
}

}  // namespace

NetlinkRequest::NetlinkRequest(std::uint16_t type, std::uint16_t flags) {
  nlmsghdr header{};
  header.nlmsg_type = type;
  header.nlmsg_flags = static_cast<std::uint16_t>(flags | NLM_F_REQUEST);
  AppendAligned(&header, sizeof header);
}

void NetlinkRequest::AppendAttribute(std::uint16_t type, const void* data, std::size_t size) {
  rtattr attribute{};
  attribute.rta_type = type;
  // The length counts the attribute's header and data but not the padding: one byte of data gives
  // 5, while the buffer grows by 8.
  attribute.rta_len = static_cast<unsigned short>(Align(sizeof attribute) + size);
  AppendAligned(&attribute, sizeof attribute);
  AppendAligned(data, size);
}

// The total length is known only now, so the header written by the constructor is patched in
// place. The returned span points into the request and holds until something is appended or the
// request is destroyed.
std::span<const char> NetlinkRequest::Finish(std::uint32_t sequence) {
  nlmsghdr header{};
  std::memcpy(&header, bytes_.data(), sizeof header);
  header.nlmsg_len = static_cast<std::uint32_t>(bytes_.size());
  header.nlmsg_seq = sequence;
  std::memcpy(bytes_.data(), &header, sizeof header);
  return bytes_;
}

void NetlinkRequest::AppendAligned(const void* data, std::size_t size) {
  const std::size_t start = bytes_.size();
  bytes_.resize(start + Align(size), '\0');
  std::memcpy(bytes_.data() + start, data, size);
}

NetlinkSocket::~NetlinkSocket() {
  if (fd_ >= 0) close(fd_);
}

IpStatus NetlinkSocket::Open(int receiveTimeoutMs) {
  receiveTimeoutMs_ = receiveTimeoutMs;
  fd_ = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd_ < 0) return SystemFailure("cannot open a route netlink socket", errno);
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  // A port number of zero lets the kernel pick a unique one. If binding fails, the descriptor
  // stays in fd_ and the destructor closes it.
  if (bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    return SystemFailure("cannot bind the route netlink socket", errno);
  }
  return IpStatus::Ok();
}

IpStatus NetlinkSocket::Dump(NetlinkRequest& request, const NetlinkVisitor& visit) {
  IpStatus sent = Send(request);
  if (!sent.ok()) return sent;
  return Receive(visit, true);
}

IpStatus NetlinkSocket::Change(NetlinkRequest& request) {
  IpStatus sent = Send(request);
  if (!sent.ok()) return sent;
  // The request must carry NLM_F_ACK: without it the kernel stays silent on success and this wait
  // would end in a timeout.
  return Receive([](std::uint16_t, std::span<const char>) {}, false);
}

IpStatus NetlinkSocket::Send(NetlinkRequest& request) {
  if (fd_ < 0) return IpStatus::Fail(IpError::kNetlink, "the route netlink socket is not open");
  const std::span<const char> message = request.Finish(++sequence_);
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  const ssize_t sent = sendto(fd_, message.data(), message.size(), 0,
                              reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel);
  if (sent < 0) return SystemFailure("cannot send to the kernel", errno);
  return IpStatus::Ok();
}

IpStatus NetlinkSocket::Receive(const NetlinkVisitor& visit, bool untilDumpDone) {
  // Large enough for a full dump batch, which the kernel sizes to the page size or 32 KiB.
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    pollfd ready{fd_, POLLIN, 0};
    // The time limit applies to each wait, not to the whole answer, and starts afresh after a
    // signal interrupts it.
    const int polled = poll(&ready, 1, receiveTimeoutMs_);
    if (polled < 0 && errno == EINTR) continue;
    if (polled < 0) return SystemFailure("cannot wait for the kernel", errno);
    if (polled == 0)
      return IpStatus::Fail(IpError::kNetlink, "the kernel did not answer in time", ETIMEDOUT);
    const ssize_t received = recv(fd_, buffer.data(), buffer.size(), 0);
    if (received < 0 && errno == EINTR) continue;
    if (received < 0) return SystemFailure("cannot read the kernel's answer", errno);

    const std::span<const char> batch(buffer.data(), static_cast<std::size_t>(received));
    if (auto ended = ReadAnswerBatch(batch, sequence_, untilDumpDone, visit)) return *ended;
  }
}

std::optional<IpStatus> ReadAnswerBatch(std::span<const char> batch, std::uint32_t sequence,
                                        bool untilDumpDone, const NetlinkVisitor& visit) {
  std::size_t offset = 0;
  const std::size_t length = batch.size();
  while (offset + sizeof(nlmsghdr) <= length) {
    nlmsghdr header{};
    std::memcpy(&header, batch.data() + offset, sizeof header);
    if (header.nlmsg_len < sizeof header || offset + header.nlmsg_len > length) {
      return IpStatus::Fail(IpError::kNetlink, "the kernel's answer is truncated", EPROTO);
    }
    const std::span<const char> payload(batch.data() + offset + Align(sizeof header),
                                        header.nlmsg_len - Align(sizeof header));
    // Moves on before the checks below, since a message skipped by continue would otherwise be
    // read again forever.
    offset += Align(header.nlmsg_len);
    if (header.nlmsg_seq != sequence) continue;
    if (header.nlmsg_type == NLMSG_DONE) return IpStatus::Ok();
    if (header.nlmsg_type == NLMSG_ERROR) {
      nlmsgerr error{};
      if (payload.size() < sizeof error) {
        return IpStatus::Fail(IpError::kNetlink, "the kernel's error answer is truncated", EPROTO);
      }
      std::memcpy(&error, payload.data(), sizeof error);
      // Zero is an acknowledgement. It completes a change, but a dump goes on until NLMSG_DONE.
      if (error.error == 0) {
        if (!untilDumpDone) return IpStatus::Ok();
        continue;
      }
      // The kernel sends a negated errno; the one figure that cannot be negated is no errno.
      const int code = error.error == std::numeric_limits<int>::min() ? EPROTO : -error.error;
      // An answer of -17 becomes 17, which is EEXIST, the value AddDefaultRoute looks for in
      // systemError.
      return SystemFailure("the kernel refused the request", code);
    }
    visit(header.nlmsg_type, payload);
  }
  // The answer is not finished, so Receive waits for more.
  return std::nullopt;
}

void ForEachAttribute(
    std::span<const char> attributes,
    const std::function<void(std::uint16_t type, std::span<const char> data)>& visit) {
  std::size_t offset = 0;
  while (offset + sizeof(rtattr) <= attributes.size()) {
    rtattr attribute{};
    std::memcpy(&attribute, attributes.data() + offset, sizeof attribute);
    // A length of 0 would keep the walk in place, and one beyond the end would read outside the
    // data. The rest is dropped without an error, and attributes already visited keep their
    // effect.
    if (attribute.rta_len < sizeof attribute || offset + attribute.rta_len > attributes.size())
      return;
    const std::size_t header = Align(sizeof attribute);
    visit(attribute.rta_type, attributes.subspan(offset + header, attribute.rta_len - header));
    offset += Align(attribute.rta_len);
  }
}

}  // namespace showcast::iplinux
