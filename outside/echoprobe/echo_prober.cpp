#include "outside/echoprobe/echo_prober.h"

#include <chrono>
#include <limits>

namespace showcast::echoprobe {
namespace {

std::chrono::steady_clock::time_point DeadlineAfter(int waitMs) {
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
}

}  // namespace

std::optional<std::vector<bool>> IcmpEchoProber::ProbeAll(
    const std::vector<std::uint32_t>& addresses, int waitMs) {
  // The sequence number names the address a reply belongs to.
  if (addresses.size() > std::numeric_limits<std::uint16_t>::max()) return std::nullopt;
  std::optional<IcmpSocket> socket = IcmpSocket::OpenAny();
  if (!socket) return std::nullopt;
  std::vector<bool> silent(addresses.size(), false);
  std::size_t waiting = 0;
  for (std::size_t index = 0; index < addresses.size(); ++index) {
    // An address the system would not send to is not known to be silent.
    if (!socket->Send(addresses[index], static_cast<std::uint16_t>(index))) continue;
    silent[index] = true;
    ++waiting;
  }
  const auto deadline = DeadlineAfter(waitMs);
  while (waiting > 0) {
    const Received received = socket->Receive(deadline);
    if (received.outcome == ReceiveOutcome::kFailed) return std::nullopt;
    if (received.outcome == ReceiveOutcome::kTimedOut) break;
    const std::size_t index = received.reply.sequence;
    if (index >= addresses.size() || addresses[index] != received.reply.source || !silent[index])
      continue;
    silent[index] = false;
    --waiting;
  }
  return silent;
}

bool PingOnce(std::uint32_t address, int timeoutMs, std::optional<SocketKind> kind) {
  std::optional<IcmpSocket> socket = kind ? IcmpSocket::Open(*kind) : IcmpSocket::OpenAny();
  if (!socket) return false;
  if (socket->kind() == SocketKind::kDatagram && !socket->Connect(address)) return false;
  constexpr std::uint16_t kSequence = 1;
  if (!socket->Send(address, kSequence)) return false;
  const auto deadline = DeadlineAfter(timeoutMs);
  for (;;) {
    const Received received = socket->Receive(deadline);
    if (received.outcome != ReceiveOutcome::kReply) return false;
    if (received.reply.source == address && received.reply.sequence == kSequence) return true;
  }
}

}  // namespace showcast::echoprobe
