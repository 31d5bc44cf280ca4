/*
 * Runs the gateway's network side as a single poll loop: discovery datagrams, settings datagrams
 * and TCP sessions come in here and are handed to protocol objects that decide what to answer. The
 * constructor opens the sockets, then Run repeats one pass: close finished connections, build the
 * poll set, wait, serve, flush. Session results come back as SessionEffects, which Apply turns
 * into queued records and closing marks; FlushDue writes the queues later. Signal handlers and the
 * settings opener's thread reach the loop through atomic flags, the opener's finished list and an
 * eventfd, so the connection table needs no lock.
 */
#include "gateway/gateway_loop.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <span>
#include <stdexcept>
#include <utility>

#include "gateway/screen_file.h"

namespace showcast::gateway {
namespace {

// One read never takes more, so a flood of small messages answers with a bounded burst.
constexpr std::size_t kReadChunkBytes = 64 * 1024;
// A client this far behind in reading its records is not read from until it catches up.
constexpr std::size_t kOutgoingBacklogBytes = 4096;
// Datagrams and connections taken per wake, so neither socket starves the others.
constexpr int kDatagramsPerWake = 64;
constexpr int kAcceptsPerWake = 16;
// Longer than any request, so that longer datagrams still show they are too long.
constexpr std::size_t kDatagramBufferBytes = 64;
constexpr std::uint32_t kSplitPauseMs = 20;
constexpr std::size_t kSplitAtByte = protocol::kGatewayRecordBytes / 2;
// How long a connection the gateway ended waits for the client to close after the last record.
constexpr auto kCloseDrain = std::chrono::milliseconds(2000);
// After accept fails for want of descriptors, the listener waits instead of spinning.
constexpr auto kAcceptRetryDelay = std::chrono::milliseconds(100);
constexpr int kListenBacklog = 16;
// Compared as text in FixedAdvertisedAddress to tell whether sessions listen on all interfaces.
constexpr const char* kAnyAddress = "0.0.0.0";

// A store that took a lock could deadlock if the signal interrupted the thread holding it.
static_assert(std::atomic<bool>::is_always_lock_free, "stop requests come from signal handlers");

// Call it straight after the failed call, since a later system call may overwrite errno.
std::string ErrnoText() {
  return std::strerror(errno);
}

// Takes numeric addresses only: a host name or an empty string throws. Port 0 is allowed and lets
// the kernel choose; BoundPort then tells which port it chose.
sockaddr_in Endpoint(const std::string& address, std::uint16_t port) {
  sockaddr_in endpoint{};
  endpoint.sin_family = AF_INET;
  endpoint.sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &endpoint.sin_addr) != 1) {
    throw std::runtime_error("'" + address + "' is not a dotted IPv4 address");
  }
  return endpoint;
}

std::string AddressText(const in_addr& address) {
  std::array<char, INET_ADDRSTRLEN> text{};
  inet_ntop(AF_INET, &address, text.data(), text.size());
  return text.data();
}

std::string EndpointText(const sockaddr_in& endpoint) {
  return AddressText(endpoint.sin_addr) + ":" + std::to_string(ntohs(endpoint.sin_port));
}

// The local address a datagram arrived at, as IP_PKTINFO reports it: for a broadcast, the
// address of the interface it came in on. Empty when the report is missing.
// Where a datagram came in, as IP_PKTINFO reports it.
struct Arrival {
  // While this is false the addresses below are just zeros, so test it before comparing or using
  // them.
  bool known = false;
  in_addr local{};        // our address on the interface it came in on
  in_addr destination{};  // the address it was sent to: ours, or a broadcast address
  int interfaceIndex = 0;
};

// The report is copied out with memcpy because the data behind a control header need not be
// aligned for in_pktinfo.
Arrival ArrivalOf(msghdr& message) {
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_PKTINFO) continue;
    in_pktinfo info{};
    std::memcpy(&info, CMSG_DATA(c), sizeof info);
    return {true, info.ipi_spec_dst, info.ipi_addr, info.ipi_ifindex};
  }
  return {};
}

// One datagram taken from a socket that reports arrivals, or nothing when none waits.
struct Received {
  std::size_t size = 0;  // the bytes kept in the buffer
  sockaddr_in from{};
  Arrival arrival;
};

// Any receive error counts as "nothing waits": the caller stops for this wake, and poll reports
// the socket again if a datagram is still there.
std::optional<Received> ReceiveDatagram(int fd, std::span<std::uint8_t> buffer) {
  alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(in_pktinfo))> control{};
  Received received;
  iovec piece{buffer.data(), buffer.size()};
  msghdr message{};
  message.msg_name = &received.from;
  message.msg_namelen = sizeof received.from;
  message.msg_iov = &piece;
  message.msg_iovlen = 1;
  message.msg_control = control.data();
  message.msg_controllen = control.size();
  // MSG_TRUNC makes the result the datagram's real length even when it did not fit.
  const ssize_t length = ::recvmsg(fd, &message, MSG_TRUNC);
  if (length < 0) return std::nullopt;
  // With MSG_TRUNC the length may exceed the buffer. A 100-byte datagram in a 64-byte buffer gives
  // length 100 and size 64, so callers can take first(size) without running past the end, and 64
  // still differs from the 13 bytes of a discovery request.
  received.size = std::min(static_cast<std::size_t>(length), buffer.size());
  received.arrival = ArrivalOf(message);
  return received;
}

UniqueFd BoundSocket(int type, const sockaddr_in& endpoint, const char* what, bool shared = false) {
  UniqueFd fd(::socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd)
    throw std::runtime_error(std::string("cannot open the ") + what + " socket: " + ErrnoText());
  // For datagram sockets the same option lets several sockets bind one port, so it is set there
  // only on request. The discovery socket goes without it, and binding fails if its port is
  // already taken.
  if (type == SOCK_STREAM || shared) {
    // A restarted gateway must not wait for the last run's connections to time out.
    const int on = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  }
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&endpoint), sizeof endpoint) != 0) {
    throw std::runtime_error(std::string("cannot bind the ") + what + " socket to " +
                             EndpointText(endpoint) + ": " + ErrnoText());
  }
  if (type == SOCK_STREAM && ::listen(fd.get(), kListenBacklog) != 0) {
    throw std::runtime_error(std::string("cannot listen on ") + EndpointText(endpoint) + ": " +
                             ErrnoText());
  }
  return fd;
}

std::uint16_t BoundPort(const UniqueFd& fd) {
  sockaddr_in bound{};
  socklen_t size = sizeof bound;
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&bound), &size);
  return ntohs(bound.sin_port);
}

// These errors say nothing about the connection's health; the next poll simply tries again.
bool Transient(int error) {
  return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

}  // namespace

// The listener is opened before discovery because replies advertise its real port. The callbacks
// capture this, so the loop must stay at one address for its whole life.
GatewayLoop::GatewayLoop(const GatewayOptions& options, GatewayLog log)
    : options_(options),
      log_(std::move(log)),
      server_(options.session, [this](const std::string& line) { Event(line); }),
      readBuffer_(kReadChunkBytes) {
  wakeFd_ = UniqueFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!wakeFd_) throw std::runtime_error("cannot open an eventfd: " + ErrnoText());
  if (options_.sessions) {
    listener_ =
        BoundSocket(SOCK_STREAM, Endpoint(options_.bindAddress, options_.tcpPort), "session");
    tcpPort_ = BoundPort(listener_);
  }
  if (options_.discovery) {
    udp_ = BoundSocket(SOCK_DGRAM, Endpoint(DiscoveryBindAddress(), options_.udpPort), "discovery");
    udpPort_ = BoundPort(udp_);
    // Each search then tells which of our addresses it arrived at.
    const int on = 1;
    if (::setsockopt(udp_.get(), IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0) {
      throw std::runtime_error("cannot ask for the arrival address of searches: " + ErrnoText());
    }
    GatewayIdentity identity = options_.identity;
    // If tcpPort is 0 and the kernel picks 40123, replies must carry 40123. With sessions off
    // nothing is bound, so the configured port is advertised as given.
    identity.sessionPort = options_.sessions ? tcpPort_ : options_.tcpPort;
    // Derived from the session password, whatever the configured identity said, so the advertised
    // flag and the password in use cannot disagree.
    identity.passwordRequired = !options_.session.password.empty();
    responder_.emplace(identity, FixedAdvertisedAddress(),
                       [this](const std::string& line) { Event(line); });
    OpenSettingsSocket();
  }
}

// Runs after responder_ is filled, because the advertise callback dereferences it when a move
// changes the address. It is called only with discovery on, so settings_, move_ and opener_ stay
// empty otherwise, and the loop tests for that.
void GatewayLoop::OpenSettingsSocket() {
  // Broadcast listeners share their port: a second gateway on this host hears its own requests
  // too, and the MAC inside each request tells the gateways apart.
  settingsSocket_ = BoundSocket(SOCK_DGRAM, Endpoint(DiscoveryBindAddress(), options_.settingsPort),
                                "settings", true);
  settingsPort_ = BoundPort(settingsSocket_);
  // Answers go back on the link a request came in on, since the client need not share a subnet.
  const int on = 1;
  if (::setsockopt(settingsSocket_.get(), IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0 ||
      ::setsockopt(settingsSocket_.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
    throw std::runtime_error("cannot prepare the settings socket: " + ErrnoText());
  }
  const auto mac = MacFromHex(options_.identity.macHex);
  if (!mac) throw std::runtime_error("'" + options_.identity.macHex + "' is not a MAC address");
  const auto advertise = [this](const std::string& address) { responder_->Advertise(address); };
  const auto log = [this](const std::string& line) { Event(line); };
  // The world path alone picks the kind of move: without one, no AirMove is made.
  if (options_.air.worldPath.empty()) {
    move_ = std::make_unique<AdvertiseOnlyMove>(advertise, log);
  } else {
    move_ = std::make_unique<AirMove>(options_.air, advertise, log);
  }
  // move_ must be set first and stay in place, since the responder works through the object it
  // holds.
  settings_.emplace(*mac, *move_, RandomNonce, [this](const std::string& line) { Event(line); });
  // The opener calls Wake from its own thread; Wake touches nothing but the eventfd, and the
  // result itself is collected by FinishSettings on the loop's thread.
  opener_ = std::make_unique<SettingsOpener>(options_.session.password, [this] { Wake(); });
}

std::string GatewayLoop::SettingsText() const {
  if (!settingsSocket_) return {};
  return "gateway settings on " + DiscoveryBindAddress() + ":" + std::to_string(settingsPort_);
}

GatewayLoop::~GatewayLoop() = default;

std::string GatewayLoop::FixedAdvertisedAddress() const {
  if (!options_.advertisedAddress.empty()) return options_.advertisedAddress;
  // Sessions bound to one address are reachable there only, whatever interface a search used.
  if (options_.sessions && options_.bindAddress != kAnyAddress) return options_.bindAddress;
  return {};
}

const std::string& GatewayLoop::DiscoveryBindAddress() const {
  return options_.discoveryBindAddress.empty() ? options_.bindAddress
                                               : options_.discoveryBindAddress;
}

// Shows the ports really bound, which differ from the options when those asked for port 0.
std::string GatewayLoop::ListeningText() const {
  const auto where = [](bool on, const std::string& address, std::uint16_t port) {
    return on ? "on " + address + ":" + std::to_string(port) : std::string("off");
  };
  return "discovery " + where(options_.discovery, DiscoveryBindAddress(), udpPort_) +
         ", sessions " + where(options_.sessions, options_.bindAddress, tcpPort_);
}

void GatewayLoop::RequestStop() noexcept {
  stopRequested_.store(true);
  // The flag must be set before the wake. The other way round, the loop could drain the wake,
  // still see false and go back to sleep with the request unnoticed.
  Wake();
}

void GatewayLoop::RequestScreenSave() noexcept {
  saveRequested_.store(true);
  Wake();
}

// Called from signal handlers and another thread, so it does no more than a write on a
// non-blocking descriptor. An eventfd takes exactly eight bytes per write.
void GatewayLoop::Wake() noexcept {
  const std::uint64_t one = 1;
  // Only fails when the counter is full, and a full counter wakes the loop just as well.
  [[maybe_unused]] const ssize_t written = ::write(wakeFd_.get(), &one, sizeof one);
}

// One read returns the sum and resets the counter to zero, so any number of wakes since the last
// read cost a single pass.
void GatewayLoop::DrainWakes() {
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t read = ::read(wakeFd_.get(), &count, sizeof count);
}

// What one poll() watches, and which connection each of its entries belongs to.
struct GatewayLoop::PollSet {
  std::vector<pollfd> fds;  // the wake-up eventfd first
  std::optional<std::size_t> udp;
  std::optional<std::size_t> settings;
  std::optional<std::size_t> listener;
  // The connection in connections[i] owns fds[firstConnection + i]; both lists must be filled in
  // step.
  std::size_t firstConnection = 0;
  std::vector<ConnectionId> connections;
};

void GatewayLoop::Run() {
  PollSet set;
  while (!stopRequested_.load()) {
    Clock::time_point now = Clock::now();
    // Goes before Watch because it may erase connections or set writeShut, and both the poll set
    // and the timeout depend on the outcome.
    CloseFinished(now);
    Watch(set, now);
    if (::poll(set.fds.data(), set.fds.size(), PollTimeoutMs(now)) < 0) {
      // A signal may have interrupted the wait. Starting over tests the stop flag, and a save
      // request is not lost because its wake is still readable.
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed: " + ErrnoText());
    }
    // The wait may have been long, so the deadlines below need a fresh time.
    now = Clock::now();
    // Drained before the flags are read: a request that comes after the read leaves the eventfd
    // readable and wakes the next poll.
    if (set.fds[0].revents != 0) DrainWakes();
    if (stopRequested_.load()) break;
    // Reading and clearing in one step keeps a request that arrives while the picture is being
    // saved; the next pass serves it.
    if (saveRequested_.exchange(false)) SaveScreen();
    Serve(set, now);
    // Tried on every pass, because the shared eventfd does not say who caused the wake.
    FinishSettings();
    if (settings_) settings_->FlushLog(now);
    Apply(server_.ExpireIdle(now), now);
    // Last in the pass, so records queued by serving or by idle expiry can leave without another
    // wait.
    FlushDue(now);
  }
  server_.EndAll(Clock::now());
  SaveScreen();
  connections_.clear();
}

void GatewayLoop::Watch(PollSet& set, Clock::time_point now) const {
  set.fds.assign({{wakeFd_.get(), POLLIN, 0}});
  set.udp.reset();
  set.settings.reset();
  set.listener.reset();
  set.connections.clear();
  if (udp_) {
    set.udp = set.fds.size();
    set.fds.push_back({udp_.get(), POLLIN, 0});
  }
  if (settingsSocket_) {
    set.settings = set.fds.size();
    set.fds.push_back({settingsSocket_.get(), POLLIN, 0});
  }
  // While accepting is paused the listener is left out, since a waiting connection would make poll
  // return at once. PollTimeoutMs wakes the loop when the pause ends.
  if (listener_ && now >= acceptPausedUntil_) {
    set.listener = set.fds.size();
    set.fds.push_back({listener_.get(), POLLIN, 0});
  }
  set.firstConnection = set.fds.size();
  for (const auto& [id, connection] : connections_) {
    short events = 0;
    // A half-closed connection is read just to notice the client's close, and one still flushing
    // its last records is not read at all. An open one is read while under 4096 bytes are pending.
    // Even with no events asked for, poll still reports errors and hang-ups.
    if (connection.writeShut ||
        (!connection.closing && connection.out.PendingBytes() < kOutgoingBacklogBytes)) {
      events |= POLLIN;
    }
    // Asked for only when output is due: an idle socket is nearly always writable and would keep
    // the loop spinning.
    if (connection.out.Due(now)) events |= POLLOUT;
    set.fds.push_back({connection.fd.get(), events, 0});
    set.connections.push_back(id);
  }
}

void GatewayLoop::Serve(const PollSet& set, Clock::time_point now) {
  if (set.udp && set.fds[*set.udp].revents != 0) AnswerDatagrams();
  if (set.settings && set.fds[*set.settings].revents != 0) AnswerSettings();
  // Closes are read before new connections are counted against the cap.
  for (std::size_t i = 0; i < set.connections.size(); ++i) {
    // POLLIN is tested before the error bits, so bytes that arrived ahead of a hang-up are still
    // read; a later recv then reports the end.
    const short revents = set.fds[set.firstConnection + i].revents;
    if ((revents & POLLIN) != 0) {
      ReadFrom(set.connections[i], now);
    } else if ((revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
      Drop(set.connections[i], now);
    }
  }
  if (set.listener && set.fds[*set.listener].revents != 0) AcceptConnections(now);
}

// Each deadline considered here must match a check made in Run's pass, such as the linger and
// drain limits in CloseFinished. A deadline missing here would be noticed only when something else
// woke the loop.
int GatewayLoop::PollTimeoutMs(Clock::time_point now) const {
  std::optional<Clock::time_point> next = server_.NextIdleDeadline();
  const auto consider = [&next](Clock::time_point due) {
    if (!next || due < *next) next = due;
  };
  if (listener_ && now < acceptPausedUntil_) consider(acceptPausedUntil_);
  if (settings_) {
    if (const auto flush = settings_->NextLogFlush()) consider(*flush);
  }
  const auto lingerLimit = std::chrono::milliseconds(options_.session.idleTimeoutMs);
  for (const auto& [id, connection] : connections_) {
    if (const auto pauseEnd = connection.out.PauseEnd(now)) consider(*pauseEnd);
    if (connection.writeShut) {
      consider(connection.writeShutSince + kCloseDrain);
    } else if (connection.closing) {
      consider(connection.closingSince + lingerLimit);
    }
  }
  if (!next) return -1;
  if (*next <= now) return 0;
  // Rounded up, because 0.4 ms cut down to 0 would make poll return early again and again until
  // the deadline passed. Capping at INT_MAX merely causes an early wake, after which the wait is
  // worked out anew.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - now).count();
  return static_cast<int>(std::min<decltype(wait)>(wait, INT_MAX));
}

void GatewayLoop::AnswerDatagrams() {
  std::array<std::uint8_t, kDatagramBufferBytes> datagram{};
  for (int i = 0; i < kDatagramsPerWake; ++i) {
    const auto received = ReceiveDatagram(udp_.get(), datagram);
    if (!received) return;
    const std::string sender = EndpointText(received->from);
    const std::string arrivedAt =
        received->arrival.known ? AddressText(received->arrival.local) : std::string();
    // Without a fixed address the reply would have no address to advertise, so the datagram is
    // dropped and reported. With one, a missing report does no harm.
    if (arrivedAt.empty() && responder_->NeedsArrivalAddress()) {
      Problem("no arrival address for a datagram from " + sender + "; not answered");
      continue;
    }
    const auto reply =
        responder_->Answer(std::span(datagram).first(received->size), sender, arrivedAt);
    if (!reply) continue;
    if (::sendto(udp_.get(), reply->data(), reply->size(), MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&received->from), sizeof received->from) < 0) {
      Problem("cannot send the discovery reply to " + sender + ": " + ErrnoText());
    }
  }
}

void GatewayLoop::AnswerSettings() {
  // One byte more than the longest message, so that a longer one still shows it is too long.
  std::array<std::uint8_t, kMaxSettingsMessageBytes + 1> datagram{};
  for (int i = 0; i < kDatagramsPerWake; ++i) {
    const auto received = ReceiveDatagram(settingsSocket_.get(), datagram);
    if (!received) return;
    const Arrival& arrival = received->arrival;
    // A broadcast request is answered by broadcast to the same address on the same link: the
    // client may sit on another subnet, with no route between its address and ours.
    const bool broadcast = arrival.known && arrival.destination.s_addr != arrival.local.s_addr;
    const SettingsReturn to{received->from, broadcast, arrival.destination, arrival.interfaceIndex};
    SettingsSender sender;
    // The address keeps its network byte order, first part first, while the port is converted to
    // host order.
    std::memcpy(sender.address.data(), &received->from.sin_addr, sender.address.size());
    sender.port = ntohs(received->from.sin_port);
    const auto now = SettingsResponder::Clock::now();
    SettingsStep step = settings_->Answer(std::span(datagram).first(received->size), sender, now);
    if (step.answer) SendSettingsAnswer(*step.answer, to);
    if (!step.open) continue;
    // The password hash runs on the opener's thread; the verdict goes out when it is done.
    const std::uint64_t ticket = nextSettingsTicket_++;
    // When the opener does not take the message, the responder is still told, with no result, so
    // that the step it opened is concluded.
    if (!opener_->Submit(ticket, step.open->message)) {
      settings_->Finish(*step.open, std::nullopt, now);
      continue;
    }
    // Storing the ticket after Submit cannot miss a quick verdict: finished work is collected by
    // FinishSettings, which runs on this same thread later in the pass.
    openingSettings_.emplace(ticket, PendingSettings{std::move(*step.open), to});
  }
}

void GatewayLoop::FinishSettings() {
  if (!opener_) return;
  for (SettingsOpener::Done& done : opener_->TakeDone()) {
    const auto it = openingSettings_.find(done.ticket);
    if (it == openingSettings_.end()) continue;
    const auto answer =
        settings_->Finish(it->second.open, done.result, SettingsResponder::Clock::now());
    // The entry is erased whether or not there is an answer, as each ticket is finished once.
    if (answer) SendSettingsAnswer(*answer, it->second.to);
    openingSettings_.erase(it);
  }
}

void GatewayLoop::SendSettingsAnswer(const SettingsMessage& answer, const SettingsReturn& back) {
  sockaddr_in to = back.from;
  alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(in_pktinfo))> replyControl{};
  msghdr reply{};
  // iovec has no const form; sendmsg only reads through this pointer.
  iovec replyPiece{const_cast<std::uint8_t*>(answer.data()), answer.size()};
  reply.msg_name = &to;
  reply.msg_namelen = sizeof to;
  reply.msg_iov = &replyPiece;
  reply.msg_iovlen = 1;
  if (back.broadcast) {
    to.sin_addr = back.destination;
    reply.msg_control = replyControl.data();
    reply.msg_controllen = replyControl.size();
    cmsghdr* c = CMSG_FIRSTHDR(&reply);
    c->cmsg_level = IPPROTO_IP;
    c->cmsg_type = IP_PKTINFO;
    c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    // Pins the broadcast to the link the request came in on; otherwise the routing table would
    // choose the link. The source address stays zero, which leaves it to the kernel.
    info.ipi_ifindex = back.interfaceIndex;
    std::memcpy(CMSG_DATA(c), &info, sizeof info);
  }
  if (::sendmsg(settingsSocket_.get(), &reply, MSG_NOSIGNAL) < 0) {
    Problem("cannot send the settings answer to " + EndpointText(to) + ": " + ErrnoText());
  }
}

void GatewayLoop::AcceptConnections(Clock::time_point now) {
  for (int i = 0; i < kAcceptsPerWake; ++i) {
    sockaddr_in from{};
    socklen_t fromSize = sizeof from;
    UniqueFd fd(::accept4(listener_.get(), reinterpret_cast<sockaddr*>(&from), &fromSize,
                          SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!fd) {
      // That client gave up while queued; the next one in the queue may be fine.
      if (errno == ECONNABORTED) continue;
      if (Transient(errno)) return;
      Problem("cannot accept a connection: " + ErrnoText());
      // The refused connection stays queued and keeps the listener readable, so retrying at once
      // would spin.
      acceptPausedUntil_ = now + kAcceptRetryDelay;
      return;
    }
    const std::string peer = EndpointText(from);
    // MakeRoom is tried only at the cap. If it finds no room, leaving this scope closes the new
    // socket, so the client sees an end instead of waiting in the queue.
    if (connections_.size() >= options_.maxClients && !MakeRoom(now)) {
      Event("closed a connection from " + peer + ": already serving " +
            std::to_string(connections_.size()) + " clients");
      continue;
    }
    // Records are small and each one matters at once; split records must leave as two segments.
    const int on = 1;
    ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // Identifiers count upwards, while the kernel reuses descriptor numbers, so an old identifier
    // cannot point at a newer connection.
    const ConnectionId id = nextId_++;
    Connection connection;
    connection.fd = std::move(fd);
    // Must be in the table before Open, or Apply would skip any records Open returns for it.
    connections_.emplace(id, std::move(connection));
    Apply(server_.Open(id, peer, now), now);
  }
}

// Prefers a connection that is already ending, the longest-ending one first, and only then asks
// the server to give up a client that has not identified itself.
bool GatewayLoop::MakeRoom(Clock::time_point now) {
  const auto ended =
      std::min_element(connections_.begin(), connections_.end(), [](const auto& a, const auto& b) {
        // False sorts before true, so closing connections come first. With one open, one closing
        // since second 5 and one closing since second 3, the last is chosen. If the minimum is not
        // closing, none is.
        return std::pair(!a.second.closing, a.second.closingSince) <
               std::pair(!b.second.closing, b.second.closingSince);
      });
  if (ended != connections_.end() && ended->second.closing) {
    connections_.erase(ended);
    return true;
  }
  const std::optional<ConnectionId> evicted = server_.EvictUnidentified(now);
  if (!evicted) return false;
  connections_.erase(*evicted);
  return true;
}

// The identifier must be in the table; ReadFrom has checked. Bytes read here are thrown away, as
// only the end of the stream or an error matters now.
void GatewayLoop::DrainClosing(ConnectionId id) {
  const auto it = connections_.find(id);
  const ssize_t n = ::recv(it->second.fd.get(), readBuffer_.data(), readBuffer_.size(), 0);
  if (n == 0 || (n < 0 && !Transient(errno))) connections_.erase(it);
}

void GatewayLoop::ReadFrom(ConnectionId id, Clock::time_point now) {
  const auto it = connections_.find(id);
  if (it == connections_.end()) return;
  if (it->second.writeShut) {
    DrainClosing(id);
    return;
  }
  // All connections share this buffer, so the bytes must be used up before the next read.
  const ssize_t n = ::recv(it->second.fd.get(), readBuffer_.data(), readBuffer_.size(), 0);
  if (n > 0) {
    Apply(server_.Receive(id, std::span(readBuffer_).first(static_cast<std::size_t>(n)), now), now);
  } else if (n == 0 || !Transient(errno)) {
    Drop(id, now);
  }
}

void GatewayLoop::Drop(ConnectionId id, Clock::time_point now) {
  // Erased before the server is told, so effects naming this connection find nothing and are
  // skipped, while those for other connections still apply.
  connections_.erase(id);
  Apply(server_.Disconnected(id, now), now);
}

// Records are queued before endings are marked, and closing does not stop output, so a last record
// sent together with the ending still goes out. Identifiers no longer in the table are skipped.
void GatewayLoop::Apply(const SessionEffects& effects, Clock::time_point now) {
  for (const OutgoingRecord& outgoing : effects.records) {
    const auto it = connections_.find(outgoing.connection);
    if (it == connections_.end()) continue;
    const std::span<const std::uint8_t> record(outgoing.record);
    if (options_.splitRecords) {
      it->second.out.Push(record.first(kSplitAtByte));
      // The pause belongs to the second half, which keeps the two halves from leaving in a single
      // write.
      it->second.out.Push(record.subspan(kSplitAtByte), kSplitPauseMs);
    } else {
      it->second.out.Push(record);
    }
  }
  for (const ConnectionId id : effects.ended) {
    const auto it = connections_.find(id);
    if (it == connections_.end()) continue;
    it->second.closing = true;
    it->second.closingSince = now;
  }
  if (effects.screenDue) SaveScreen();
}

void GatewayLoop::FlushDue(Clock::time_point now) {
  // Drop erases from the table being walked, which would invalidate the loop's iterator, so
  // failures are collected first.
  std::vector<ConnectionId> failed;
  for (auto& [id, connection] : connections_) {
    if (connection.out.Due(now) && !connection.out.Flush(connection.fd.get(), now)) {
      failed.push_back(id);
    }
  }
  for (const ConnectionId id : failed) Drop(id, now);
}

// A closing connection passes through three stages: its pending records are flushed, its write
// side is shut, and then the client's close is awaited. With an idle timeout of 30000 ms, an
// unread queue may hold it for 30 s and the wait for the close for 2 s more.
void GatewayLoop::CloseFinished(Clock::time_point now) {
  const auto lingerLimit = std::chrono::milliseconds(options_.session.idleTimeoutMs);
  for (auto it = connections_.begin(); it != connections_.end();) {
    Connection& connection = it->second;
    bool done = false;
    if (!connection.closing) {
      ++it;
      continue;
    }
    if (connection.writeShut) {
      done = now - connection.writeShutSince >= kCloseDrain;
    } else if (!connection.out.Empty()) {
      done = now - connection.closingSince >= lingerLimit;
    } else {
      // Shutting only the write side lets the last record and the end of stream arrive in order.
      // Closing at once with unread input could make TCP send a reset, and the client might lose
      // that record.
      connection.writeShut = true;
      connection.writeShutSince = now;
      // A failed shutdown means there is no connection left to wait for, so it is erased right
      // away.
      done = ::shutdown(connection.fd.get(), SHUT_WR) != 0;
    }
    it = done ? connections_.erase(it) : std::next(it);
  }
}

void GatewayLoop::SaveScreen() {
  const ScreenRebuilder* screen = server_.ProjectedScreen();
  if (screen == nullptr) {
    Event("no picture yet; " + options_.pngPath + " not written");
    return;
  }
  // An empty error text means the picture was written.
  if (const std::string error = SaveScreenPng(*screen, options_.pngPath); !error.empty()) {
    Problem(error);
    return;
  }
  Event("screen saved to " + options_.pngPath);
}

// Either log callback may be left unset, in which case its lines are dropped.
void GatewayLoop::Event(const std::string& line) const {
  if (log_.event) log_.event(line);
}

void GatewayLoop::Problem(const std::string& line) const {
  if (log_.problem) log_.problem(line);
}

}  // namespace showcast::gateway
