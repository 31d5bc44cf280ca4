// Objects two programs of one machine find by name: a mutex that lives exactly as long as the
// process holding it (a crash included), and a top-level window that other programs find by its
// title and post messages to. Both are abstract-namespace Unix sockets, so nothing is left behind
// in the file system and the kernel removes them with their process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace showcast::platform {

// The prefix every name gets: the value of SHOWCAST_NAMED_OBJECT_SCOPE, empty when unset. Tests
// set their own scope so they never meet a running program or each other.
std::string NamedObjectScope();

class NamedMutex {
 public:
  // Creates the named mutex for the life of this object; nothing, with the reason in `error`,
  // when it exists already or cannot be created.
  static std::unique_ptr<NamedMutex> Create(std::string_view name, std::string& error);
  // Whether a process holds the named mutex now.
  static bool Exists(std::string_view name);

  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

 private:
  explicit NamedMutex(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// A posted window message as it travels between programs.
struct PostedMessage {
  std::uint32_t number = 0;
  std::uint64_t wParam = 0;
  std::int64_t lParam = 0;

  friend bool operator==(const PostedMessage&, const PostedMessage&) = default;
};

// The receiving side: a window that others find by its title. Its descriptor becomes readable
// when a message or a question is waiting; the owner's event loop then calls Receive.
class NamedWindowServer {
 public:
  // Registers the title; nothing, with the reason in `error`, when a window of that title exists.
  static std::unique_ptr<NamedWindowServer> Create(std::string_view title, std::string& error);
  ~NamedWindowServer();
  NamedWindowServer(const NamedWindowServer&) = delete;
  NamedWindowServer& operator=(const NamedWindowServer&) = delete;

  // The descriptor to watch for readability.
  int fd() const { return fd_; }
  // Sets what visibility questions are answered with.
  void SetVisible(bool visible) { visible_ = visible; }
  // Takes every message waiting now, answering visibility questions on the way; never blocks.
  std::vector<PostedMessage> Receive();

  // How many senders' connections are kept open at most; the oldest is dropped beyond it.
  static constexpr std::size_t kMaxOpenConnections = 64;

 private:
  NamedWindowServer(int listenFd, int readinessFd) : listenFd_(listenFd), fd_(readinessFd) {}
  void AcceptPending();
  // Reads what one sender has queued; false when the sender is gone and its connection closed.
  bool ReadConnection(int connectionFd, std::vector<PostedMessage>& received);
  void CloseConnection(int connectionFd);

  int listenFd_ = -1;
  // An epoll set of the listening socket and every open connection, so one descriptor tells the
  // owner's event loop about new senders and about records arriving on connections accepted
  // before their sender wrote.
  int fd_ = -1;
  // In accept order, so messages from senders that posted one after another come out in order.
  std::vector<int> connections_;
  bool visible_ = false;
};

// The sending side.
namespace named_window {
// Posts a message to the window of that title; false when there is no such window.
bool Post(std::string_view title, const PostedMessage& message);
// Whether a window of that title exists and is visible; nothing when there is no such window or
// it did not answer within `timeoutMs`.
std::optional<bool> QueryVisible(std::string_view title, int timeoutMs = 200);
}  // namespace named_window

}  // namespace showcast::platform
