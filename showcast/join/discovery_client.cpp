#include "showcast/join/discovery_client.h"

#include <algorithm>
#include <array>
#include <utility>

namespace showcast::join {
namespace {

using namespace std::chrono_literals;

// Lets the network settle before the first request goes out.
constexpr platform::Milliseconds kSettleDelay = 50ms;
constexpr platform::Milliseconds kReplyWait = 200ms;
constexpr int kRetries = 3;
constexpr int kReadsPerAttempt = 2;
// Duplicates use up no read, so a stream of them would hold an attempt open for good: an
// attempt's reads end after this many duplicates or this long, whichever comes first. With
// these bounds a whole search ends within about 3.3 s.
constexpr int kMaxDuplicatesPerAttempt = 64;
constexpr platform::Milliseconds kReadPhaseLimit = 600ms;
// Notices are not answered, so they are repeated to outlast a lost datagram or two.
constexpr int kNoticeRepeats = 5;
// A search run lasts at most about 3.3 s; a run that outlasts this is treated as empty.
constexpr platform::Milliseconds kSearchRunBound = 10'000ms;
// A stream of datagrams would keep a drain going for as long as it lasts.
constexpr int kMaxDrainedDatagrams = 64;
constexpr platform::Milliseconds kDrainLimit = 600ms;

}  // namespace

DiscoveryClient::DiscoveryClient(DiscoverySettings settings, platform::Clock& clock)
    : settings_(std::move(settings)), clock_(clock) {}

DiscoveryClient::~DiscoveryClient() {
  stopping_ = true;
  FinishRun();
}

void DiscoveryClient::Scan() {
  FinishRun();
  table_.Clear();
  discoveryDone_.Reset();
  StartRun(RequestKind::Search);
}

std::size_t DiscoveryClient::SearchGateways(int maxRuns) {
  for (int run = 0; run < maxRuns; ++run) {
    Scan();
    const bool ended = platform::WaitFor(discoveryDone_, kSearchRunBound, clock_);
    discoveryDone_.Reset();
    if (ended && table_.Count() > 0) return table_.Count();
  }
  return 0;
}

void DiscoveryClient::SendNotice(RequestKind kind) {
  StartRun(kind);
}

void DiscoveryClient::DrainDiscoverySocket() {
  FinishRun();
  if (!socket_.IsOpen()) return;
  const platform::Milliseconds deadline = clock_.Now() + kDrainLimit;
  std::array<std::uint8_t, kReceiveBufferBytes> scratch{};
  for (int drained = 0; drained < kMaxDrainedDatagrams; ++drained) {
    const platform::Milliseconds left = deadline - clock_.Now();
    if (left <= 0ms) return;
    const WaitOutcome outcome = socket_.WaitReadable(std::min(left, kReplyWait));
    if (outcome == WaitOutcome::TimedOut) return;
    if (outcome == WaitOutcome::Failed || !socket_.Receive(scratch)) {
      socket_.Close();
      return;
    }
  }
}

std::optional<DiscoveryResult> DiscoveryClient::FinishRun() {
  if (worker_.joinable()) worker_.join();
  return lastResult_;
}

void DiscoveryClient::StartRun(RequestKind kind) {
  FinishRun();
  requestKind_ = kind;
  lastResult_.reset();
  worker_ = std::thread([this] { lastResult_ = Run(); });
}

DiscoveryResult DiscoveryClient::Run() {
  const RequestKind kind = requestKind_.load();
  const bool searching = kind == RequestKind::Search;
  if (!socket_.IsOpen()) {
    const auto local = ParseEndpoint(settings_.bindAddress, settings_.bindPort);
    if (!local || !socket_.Open(*local)) return FailSocket(searching);
  }
  const auto destination = ParseEndpoint(settings_.destinationAddress, settings_.destinationPort);
  if (!destination) return FailSocket(searching);
  const Request request = BuildRequest(kind);
  return searching ? Search(*destination, request) : SendNoticeBurst(*destination, request);
}

DiscoveryResult DiscoveryClient::SendNoticeBurst(const Ipv4Endpoint& destination,
                                                 const Request& request) {
  bool sent = true;
  for (int i = 0; i < kNoticeRepeats && sent; ++i) sent = socket_.SendTo(destination, request);
  // Only the connected notice is one-off; a leaving notice is the program's last word anyway.
  if (requestKind_.load() == RequestKind::Connected) requestKind_ = RequestKind::Search;
  return sent ? DiscoveryResult::Finished : FailSocket(false);
}

DiscoveryResult DiscoveryClient::Search(const Ipv4Endpoint& destination, const Request& request) {
  clock_.Sleep(kSettleDelay);
  table_.SetCurrentIndex(0);
  for (int retriesLeft = kRetries; retriesLeft >= 0 && !stopping_; --retriesLeft) {
    if (!socket_.SendTo(destination, request)) return FailSocket(true);
    const WaitOutcome outcome = socket_.WaitReadable(kReplyWait);
    if (outcome == WaitOutcome::Failed) return FailSocket(true);
    if (outcome == WaitOutcome::Readable && !ReadReplies()) return FailSocket(true);
  }
  return EndSearch();
}

// The socket is readable on entry. False when the socket failed: a failed wait, or a failed
// last read.
bool DiscoveryClient::ReadReplies() {
  const platform::Milliseconds deadline = clock_.Now() + kReadPhaseLimit;
  std::array<std::uint8_t, kReceiveBufferBytes> buffer{};
  int readsLeft = kReadsPerAttempt;
  int duplicates = 0;
  for (bool first = true; readsLeft > 0 && !stopping_; first = false) {
    if (!first) {
      const platform::Milliseconds left = deadline - clock_.Now();
      if (left <= 0ms) return true;
      const WaitOutcome outcome = socket_.WaitReadable(std::min(left, kReplyWait));
      if (outcome == WaitOutcome::Failed) return false;
      if (outcome == WaitOutcome::TimedOut) {
        --readsLeft;
        continue;
      }
    }
    buffer.fill(0);
    const std::optional<std::size_t> size = socket_.Receive(buffer);
    if (!size) {
      // Only the attempt's last read failing gives the socket up; an earlier one uses its read.
      if (readsLeft == 1) return false;
      --readsLeft;
      continue;
    }
    const std::optional<GatewayEntry> entry = ParseReply(std::span(buffer).first(*size));
    if (entry && table_.Contains(*entry)) {
      if (++duplicates == kMaxDuplicatesPerAttempt) return true;
      continue;
    }
    if (entry) table_.Append(*entry);
    --readsLeft;
  }
  return true;
}

DiscoveryResult DiscoveryClient::FailSocket(bool signalDone) {
  socket_.Close();
  if (signalDone) discoveryDone_.Set();
  return DiscoveryResult::SocketFailure;
}

DiscoveryResult DiscoveryClient::EndSearch() {
  discoveryDone_.Set();
  return table_.Count() > 0 ? DiscoveryResult::Finished : DiscoveryResult::NoAnswer;
}

}  // namespace showcast::join
