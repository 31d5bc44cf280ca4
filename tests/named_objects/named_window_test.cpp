#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/named_objects.h"
#include "test_scope.h"

namespace showcast::platform {
namespace {

constexpr std::string_view kTitle = "Configuring ...";

// Waits on the server's descriptor as an event loop would, until `count` messages came or the
// bound passed.
std::vector<PostedMessage> ReceiveAtLeast(NamedWindowServer& server, std::size_t count,
                                          std::chrono::milliseconds bound) {
  std::vector<PostedMessage> all;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (all.size() < count && std::chrono::steady_clock::now() < deadline) {
    pollfd watched{server.fd(), POLLIN, 0};
    // The short wait lets the loop look at the deadline again even when nothing comes. One Receive
    // may return several messages, so the result can hold more than count; at the deadline it may
    // hold fewer.
    if (poll(&watched, 1, 20) <= 0) continue;
    for (const auto& m : server.Receive()) all.push_back(m);
  }
  return all;
}

// A raw sender, to play a peer that does not follow the record layout.
int ConnectRaw(std::string_view title) {
  const std::string name = NamedObjectScope() + "showcast-window:" + std::string(title);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The first byte of sun_path stays zero, which puts the name in Linux's abstract namespace,
  // where no file is made. Such names are delimited by length, so the length below counts that
  // zero byte and the name exactly; trailing zeros would make it another name.
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Builds a record with its fields in little-endian order: number in bytes 0 to 3, kind in 4 to 7,
// wParam in 8 to 15, and the last eight bytes zero. For example, 4098 is 0x1002 and starts the
// record as 02 10 00 00. Kind 0 is a posted message.
std::array<std::uint8_t, 24> Record(std::uint32_t number, std::uint32_t kind,
                                    std::uint64_t wParam) {
  std::array<std::uint8_t, 24> bytes{};
  for (std::size_t i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(number >> (8 * i));
  for (std::size_t i = 0; i < 4; ++i) bytes[4 + i] = static_cast<std::uint8_t>(kind >> (8 * i));
  for (std::size_t i = 0; i < 8; ++i) bytes[8 + i] = static_cast<std::uint8_t>(wParam >> (8 * i));
  return bytes;
}

// Answers questions on its own thread while the test thread asks, as the window's event loop
// would in another process.
class ServingThread {
 public:
  explicit ServingThread(NamedWindowServer& server)
      : thread_([this, &server] {
          while (!stop_.load()) {
            // The wish is passed on through an atomic and applied here, so only this thread
            // touches the server while it serves.
            server.SetVisible(visible_.load());
            pollfd watched{server.fd(), POLLIN, 0};
            if (poll(&watched, 1, 10) > 0) server.Receive();
          }
        }) {}
  ~ServingThread() {
    // The loop sees the flag after at most one 10 ms wait. The server has to outlive this object,
    // because the thread uses it until join returns.
    stop_ = true;
    thread_.join();
  }
  void SetVisible(bool visible) { visible_ = visible; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<bool> visible_{false};
  // Declared last because members are initialized in order: the thread starts at once and reads
  // both flags.
  std::thread thread_;
};

class NamedWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::UseScope(testing::UniqueScope());
    std::string error;
    server_ = NamedWindowServer::Create(kTitle, error);
    ASSERT_NE(server_, nullptr) << error;
  }
  std::unique_ptr<NamedWindowServer> server_;
};

TEST_F(NamedWindowTest, PostedMessagesArriveWhole) {
  // Covers the ends of the ranges: an all-ones number and wParam, and the largest and smallest
  // lParam. The last entry has a different value in each byte, so swapped or lost bytes show.
  // Posting succeeds before the server has read anything.
  const std::vector<PostedMessage> sent = {
      {4098, 1, 0},
      {4098, 0, -1},
      {4097, 0xFFFFFFFFFFFFFFFFull, 0x7FFFFFFFFFFFFFFFll},
      {0xFFFFFFFFu, 7, -0x7FFFFFFFFFFFFFFFll - 1},
      {1300, 0x0102030405060708ull, 0x1112131415161718ll},
  };
  for (const auto& m : sent) ASSERT_TRUE(named_window::Post(kTitle, m));
  const auto received = ReceiveAtLeast(*server_, sent.size(), std::chrono::seconds(5));
  EXPECT_EQ(received, sent);
}

TEST_F(NamedWindowTest, TitleIsTakenWhileItsServerLives) {
  std::string error;
  EXPECT_EQ(NamedWindowServer::Create(kTitle, error), nullptr);
  EXPECT_FALSE(error.empty());
  server_.reset();
  // Once the server is gone, Post reports failure, and the title can be taken again.
  EXPECT_FALSE(named_window::Post(kTitle, {4098, 1, 0}));
  EXPECT_NE(NamedWindowServer::Create(kTitle, error), nullptr) << error;
}

TEST_F(NamedWindowTest, VisibilityAnswerFollowsSetVisible) {
  ServingThread serving(*server_);
  for (const bool visible : {true, false, true}) {
    serving.SetVisible(visible);
    // Longer than the serving loop's 10 ms wait, so the new visibility has normally reached the
    // server before the question is asked.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const auto answer = named_window::QueryVisible(kTitle, 5000);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, visible);
  }
}

TEST_F(NamedWindowTest, NoWindowMeansNoAnswerAtOnce) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(named_window::QueryVisible("No such window", 10000).has_value());
  EXPECT_FALSE(named_window::Post("No such window", {4098, 1, 0}));
  // Far below the ten seconds the question was allowed: there was nothing to wait for.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(NamedWindowTest, WindowThatNeverAnswersGivesNothingAfterTheBound) {
  // The server exists, but nothing calls Receive, so the question stays unanswered until its 100
  // ms are over.
  EXPECT_FALSE(named_window::QueryVisible(kTitle, 100).has_value());
}

TEST_F(NamedWindowTest, MalformedRecordsAreIgnoredAndLaterMessagesStillArrive) {
  const int peer = ConnectRaw(kTitle);
  ASSERT_GE(peer, 0);
  const auto valid = Record(4098, 0, 1);
  const std::array<std::uint8_t, 12> half{};
  const std::vector<std::uint8_t> longer(1000, 0xAB);
  const auto unknownKind = Record(4097, 7, 0);
  // SOCK_SEQPACKET keeps each send a separate record, so a bad one cannot shift the bytes of the
  // next. Tried in turn are half a record, one far too long, one a single byte short, and one of
  // full size with an unknown kind.
  ASSERT_EQ(send(peer, half.data(), half.size(), 0), 12);
  ASSERT_EQ(send(peer, longer.data(), longer.size(), 0), 1000);
  ASSERT_EQ(send(peer, valid.data(), 23, 0), 23);
  ASSERT_EQ(send(peer, unknownKind.data(), unknownKind.size(), 0), 24);
  ASSERT_EQ(send(peer, valid.data(), valid.size(), 0), 24);

  const auto fromPeer = ReceiveAtLeast(*server_, 1, std::chrono::seconds(5));
  EXPECT_EQ(fromPeer, (std::vector<PostedMessage>{{4098, 1, 0}}));

  // The peer stays connected and silent; others are served as before.
  ASSERT_TRUE(named_window::Post(kTitle, {4097, 0, 0}));
  EXPECT_EQ(ReceiveAtLeast(*server_, 1, std::chrono::seconds(5)),
            (std::vector<PostedMessage>{{4097, 0, 0}}));
  close(peer);
  // The peer's hang-up must not turn into a message.
  EXPECT_TRUE(server_->Receive().empty());
}

// A sender's connection can be accepted before its record arrives; the record must still wake
// the event loop and be delivered.
TEST_F(NamedWindowTest, RecordOnAnAlreadyAcceptedConnectionIsDelivered) {
  const int peer = ConnectRaw(kTitle);
  ASSERT_GE(peer, 0);
  pollfd watched{server_->fd(), POLLIN, 0};
  // The connection alone wakes the poll, and Receive takes it in with nothing to return. The
  // record sent later must then show on the same descriptor, so fd() has to cover accepted
  // connections as well as new ones.
  ASSERT_EQ(poll(&watched, 1, 5000), 1);
  EXPECT_TRUE(server_->Receive().empty());

  const auto record = Record(4098, 0, 0);
  ASSERT_EQ(send(peer, record.data(), record.size(), 0), 24);
  EXPECT_EQ(ReceiveAtLeast(*server_, 1, std::chrono::seconds(5)),
            (std::vector<PostedMessage>{{4098, 0, 0}}));
  close(peer);
}

TEST_F(NamedWindowTest, SilentPeersCannotCrowdOutSenders) {
  std::vector<int> silent;
  // Opens 16 connections more than the server keeps. The Receive on each 32nd round takes in
  // waiting ones, since a blocking connect would hang once the listen queue is full.
  for (std::size_t i = 0; i < NamedWindowServer::kMaxOpenConnections + 16; ++i) {
    const int fd = ConnectRaw(kTitle);
    ASSERT_GE(fd, 0);
    silent.push_back(fd);
    if (i % 32 == 0) server_->Receive();
  }
  server_->Receive();
  ASSERT_TRUE(named_window::Post(kTitle, {4098, 1, 0}));
  EXPECT_EQ(ReceiveAtLeast(*server_, 1, std::chrono::seconds(5)),
            (std::vector<PostedMessage>{{4098, 1, 0}}));
  // The silent peers are held open until here, so the message above got through while none of them
  // had left.
  for (const int fd : silent) close(fd);
}

TEST_F(NamedWindowTest, ScopesAreIndependent) {
  // Keeps the fixture's scope so the test can return to it and show that the other window's
  // message did not reach server_.
  const std::string mine = NamedObjectScope();
  testing::UseScope(testing::UniqueScope());
  EXPECT_FALSE(named_window::Post(kTitle, {4097, 0, 0}));
  std::string error;
  auto other = NamedWindowServer::Create(kTitle, error);
  ASSERT_NE(other, nullptr) << error;
  ASSERT_TRUE(named_window::Post(kTitle, {4098, 2, 0}));
  EXPECT_EQ(ReceiveAtLeast(*other, 1, std::chrono::seconds(5)),
            (std::vector<PostedMessage>{{4098, 2, 0}}));
  testing::UseScope(mine);
  EXPECT_TRUE(server_->Receive().empty());
}

TEST_F(NamedWindowTest, OtherUsersCannotDriveTheWindow) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to post as another user";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group is changed first, because after giving up root the process may no longer change
    // it.
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(2);
    // The result of Post is ignored: what counts is that the server never hands the message out.
    named_window::Post(kTitle, {4097, 0, 0});
    const auto answer = named_window::QueryVisible(kTitle, 200);
    _exit(answer.has_value() ? 3 : 0);
  }
  // The server keeps serving while the child waits for an answer that must never come.
  int status = 0;
  pid_t ended = 0;
  std::vector<PostedMessage> fromOtherUser;
  // Allows about 5 seconds, 250 rounds of 20 ms. Receive runs throughout, so a missing answer
  // means a refused question and not an idle server.
  for (int i = 0; i < 250 && ended == 0; ++i) {
    for (const auto& m : server_->Receive()) fromOtherUser.push_back(m);
    ended = waitpid(child, &status, WNOHANG);
    if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (ended == 0) {
    // Ends and reaps the child before failing, so that it does not outlive the test.
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "the other user's sender did not end";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: could not change user, 3: its question was answered";
  EXPECT_TRUE(fromOtherUser.empty());

  // The refusal must not leave the server deaf to its own user.
  ASSERT_TRUE(named_window::Post(kTitle, {4098, 1, 0}));
  EXPECT_EQ(ReceiveAtLeast(*server_, 1, std::chrono::seconds(5)),
            (std::vector<PostedMessage>{{4098, 1, 0}}));
}

}  // namespace
}  // namespace showcast::platform
