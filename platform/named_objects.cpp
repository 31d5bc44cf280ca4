#include "platform/named_objects.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace showcast::platform {
namespace {

constexpr std::string_view kMutexPrefix = "showcast-mutex:";
constexpr std::string_view kWindowPrefix = "showcast-window:";

constexpr std::uint32_t kKindPost = 0;
constexpr std::uint32_t kKindVisibilityQuestion = 1;
constexpr std::size_t kRecordBytes = 24;
// A sender flooding one connection must not keep Receive busy; the rest waits for the next call,
// and the readiness descriptor stays readable until it is read.
constexpr int kMaxRecordsPerConnectionPerReceive = 64;

struct WireRecord {
  std::uint32_t number = 0;
  std::uint32_t kind = 0;
  std::uint64_t wParam = 0;
  std::int64_t lParam = 0;
};

// An abstract-namespace address: a NUL byte, then the name, with no terminator.
struct AbstractAddress {
  sockaddr_un address{};
  socklen_t length = 0;
};

std::optional<AbstractAddress> MakeAddress(std::string_view prefix, std::string_view name) {
  const std::string full = NamedObjectScope() + std::string(prefix) + std::string(name);
  AbstractAddress result;
  if (full.size() + 1 > sizeof(result.address.sun_path)) return std::nullopt;
  result.address.sun_family = AF_UNIX;
  result.address.sun_path[0] = '\0';
  std::memcpy(result.address.sun_path + 1, full.data(), full.size());
  result.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + full.size());
  return result;
}

const sockaddr* AsSockaddr(const AbstractAddress& a) {
  return reinterpret_cast<const sockaddr*>(&a.address);
}

void PutLittleEndian(std::uint8_t* out, std::uint64_t value, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint64_t GetLittleEndian(const std::uint8_t* in, std::size_t bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < bytes; ++i) value |= static_cast<std::uint64_t>(in[i]) << (8 * i);
  return value;
}

std::array<std::uint8_t, kRecordBytes> EncodeRecord(const WireRecord& r) {
  std::array<std::uint8_t, kRecordBytes> bytes{};
  PutLittleEndian(bytes.data(), r.number, 4);
  PutLittleEndian(bytes.data() + 4, r.kind, 4);
  PutLittleEndian(bytes.data() + 8, r.wParam, 8);
  PutLittleEndian(bytes.data() + 16, static_cast<std::uint64_t>(r.lParam), 8);
  return bytes;
}

WireRecord DecodeRecord(const std::uint8_t* bytes) {
  WireRecord r;
  r.number = static_cast<std::uint32_t>(GetLittleEndian(bytes, 4));
  r.kind = static_cast<std::uint32_t>(GetLittleEndian(bytes + 4, 4));
  r.wParam = GetLittleEndian(bytes + 8, 8);
  r.lParam = static_cast<std::int64_t>(GetLittleEndian(bytes + 16, 8));
  return r;
}

// Abstract sockets carry no file permissions, so the server asks the kernel who connected.
bool PeerIsSameUser(int connectionFd) {
  ucred credentials{};
  socklen_t length = sizeof(credentials);
  if (getsockopt(connectionFd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
  return length == sizeof(credentials) && credentials.uid == geteuid();
}

// A connected, non-blocking socket to the window of that title, or -1 when there is none.
int ConnectToWindow(std::string_view title) {
  const auto address = MakeAddress(kWindowPrefix, title);
  if (!address) return -1;
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  // A non-blocking connect to a Unix socket completes at once or fails (EAGAIN when the window's
  // backlog is full), so a window that stopped accepting cannot hold the sender up.
  if (connect(fd, AsSockaddr(*address), address->length) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool SendRecord(int fd, const WireRecord& record) {
  const auto bytes = EncodeRecord(record);
  const ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  return sent == static_cast<ssize_t>(bytes.size());
}

}  // namespace

std::string NamedObjectScope() {
  const char* scope = std::getenv("SHOWCAST_NAMED_OBJECT_SCOPE");
  return scope != nullptr ? std::string(scope) : std::string();
}

// The mutex is a bound datagram socket. Binding is the atomic test-and-set: exactly one process
// gets the address, and the kernel frees it when that process's last descriptor closes.
std::unique_ptr<NamedMutex> NamedMutex::Create(std::string_view name, std::string& error) {
  const auto address = MakeAddress(kMutexPrefix, name);
  if (!address) {
    error = "the mutex name is too long";
    return nullptr;
  }
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::string("cannot create the mutex socket: ") + std::strerror(errno);
    return nullptr;
  }
  if (bind(fd, AsSockaddr(*address), address->length) != 0) {
    const int bindError = errno;
    close(fd);
    error = bindError == EADDRINUSE
                ? "the mutex exists already"
                : std::string("cannot create the mutex: ") + std::strerror(bindError);
    return nullptr;
  }
  return std::unique_ptr<NamedMutex>(new NamedMutex(fd));
}

// Connecting a datagram socket only looks the address up: it takes no name, queues nothing and
// leaves no trace with the holder. Probing by binding would hold the name for a moment and make
// a concurrent Create fail, and connecting to a listening stream socket would fill the holder's
// accept queue, since the holder never accepts.
bool NamedMutex::Exists(std::string_view name) {
  const auto address = MakeAddress(kMutexPrefix, name);
  if (!address) return false;
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const int result = connect(fd, AsSockaddr(*address), address->length);
  const int connectError = errno;
  close(fd);
  // A socket of another type on that address blocks Create just the same, so it counts as held.
  return result == 0 || connectError == EPROTOTYPE;
}

NamedMutex::~NamedMutex() {
  if (fd_ >= 0) close(fd_);
}

std::unique_ptr<NamedWindowServer> NamedWindowServer::Create(std::string_view title,
                                                             std::string& error) {
  const auto address = MakeAddress(kWindowPrefix, title);
  if (!address) {
    error = "the window title is too long";
    return nullptr;
  }
  const int listenFd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listenFd < 0) {
    error = std::string("cannot create the window socket: ") + std::strerror(errno);
    return nullptr;
  }
  if (bind(listenFd, AsSockaddr(*address), address->length) != 0) {
    const int bindError = errno;
    close(listenFd);
    error = bindError == EADDRINUSE
                ? "a window of that title exists already"
                : std::string("cannot register the window: ") + std::strerror(bindError);
    return nullptr;
  }
  if (listen(listenFd, SOMAXCONN) != 0) {
    error = std::string("cannot listen for the window's messages: ") + std::strerror(errno);
    close(listenFd);
    return nullptr;
  }
  const int readinessFd = epoll_create1(EPOLL_CLOEXEC);
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = listenFd;
  if (readinessFd < 0 || epoll_ctl(readinessFd, EPOLL_CTL_ADD, listenFd, &event) != 0) {
    error = std::string("cannot watch the window's socket: ") + std::strerror(errno);
    if (readinessFd >= 0) close(readinessFd);
    close(listenFd);
    return nullptr;
  }
  return std::unique_ptr<NamedWindowServer>(new NamedWindowServer(listenFd, readinessFd));
}

NamedWindowServer::~NamedWindowServer() {
  for (const int connectionFd : connections_) close(connectionFd);
  close(fd_);
  close(listenFd_);
}

std::vector<PostedMessage> NamedWindowServer::Receive() {
  AcceptPending();
  std::vector<PostedMessage> received;
  std::vector<int> stillOpen;
  stillOpen.reserve(connections_.size());
  for (const int connectionFd : connections_) {
    if (ReadConnection(connectionFd, received)) stillOpen.push_back(connectionFd);
  }
  connections_ = std::move(stillOpen);
  return received;
}

void NamedWindowServer::AcceptPending() {
  for (;;) {
    const int connectionFd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (connectionFd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    if (!PeerIsSameUser(connectionFd)) {
      close(connectionFd);
      continue;
    }
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = connectionFd;
    if (epoll_ctl(fd_, EPOLL_CTL_ADD, connectionFd, &event) != 0) {
      close(connectionFd);
      continue;
    }
    if (connections_.size() >= kMaxOpenConnections) {
      CloseConnection(connections_.front());
      connections_.erase(connections_.begin());
    }
    connections_.push_back(connectionFd);
  }
}

bool NamedWindowServer::ReadConnection(int connectionFd, std::vector<PostedMessage>& received) {
  for (int i = 0; i < kMaxRecordsPerConnectionPerReceive; ++i) {
    // One byte more than a record, so a longer packet shows up as the wrong length.
    std::array<std::uint8_t, kRecordBytes + 1> packet{};
    const ssize_t length = recv(connectionFd, packet.data(), packet.size(), MSG_DONTWAIT);
    if (length < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
      CloseConnection(connectionFd);
      return false;
    }
    if (length == 0) {
      CloseConnection(connectionFd);
      return false;
    }
    if (static_cast<std::size_t>(length) != kRecordBytes) continue;
    const WireRecord record = DecodeRecord(packet.data());
    if (record.kind == kKindPost) {
      received.push_back(PostedMessage{record.number, record.wParam, record.lParam});
    } else if (record.kind == kKindVisibilityQuestion) {
      const std::uint8_t answer = visible_ ? 1 : 0;
      send(connectionFd, &answer, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
  }
  return true;
}

void NamedWindowServer::CloseConnection(int connectionFd) {
  epoll_ctl(fd_, EPOLL_CTL_DEL, connectionFd, nullptr);
  close(connectionFd);
}

namespace named_window {

bool Post(std::string_view title, const PostedMessage& message) {
  const int fd = ConnectToWindow(title);
  if (fd < 0) return false;
  const bool sent =
      SendRecord(fd, WireRecord{message.number, kKindPost, message.wParam, message.lParam});
  close(fd);
  return sent;
}

std::optional<bool> QueryVisible(std::string_view title, int timeoutMs) {
  const int fd = ConnectToWindow(title);
  if (fd < 0) return std::nullopt;
  if (!SendRecord(fd, WireRecord{0, kKindVisibilityQuestion, 0, 0})) {
    close(fd);
    return std::nullopt;
  }
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  std::optional<bool> answer;
  for (;;) {
    const auto leftMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd watched{fd, POLLIN, 0};
    const int ready = poll(&watched, 1, static_cast<int>(std::max<long long>(leftMs, 0)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    std::uint8_t byte = 0;
    const ssize_t length = recv(fd, &byte, 1, MSG_DONTWAIT);
    if (length < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (length == 1) answer = byte != 0;
    break;
  }
  close(fd);
  return answer;
}

}  // namespace named_window

}  // namespace showcast::platform
