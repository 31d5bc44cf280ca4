// The limited broadcast from a PC without a default route, against a real kernel: a namespace
// made here with two linked interfaces and their own subnet only, the sockets opened from a
// thread that entered it. Needs root; skips itself otherwise.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "gateway/unique_fd.h"
#include "platform/limited_broadcast.h"
#include "tests/ipsetup_linux/netns_lab.h"

namespace showcast::platform {
namespace {

using iplinux::testing_lab::LabUnavailableReason;
using iplinux::testing_lab::NamespaceEntry;
using iplinux::testing_lab::RunCommand;

constexpr std::uint16_t kPort = 14999;

// An IPv4 address in text form, paired with the port the listener is bound to.
sockaddr_in Endpoint(const char* address) {
  sockaddr_in endpoint{};
  endpoint.sin_family = AF_INET;
  endpoint.sin_port = htons(kPort);
  inet_pton(AF_INET, address, &endpoint.sin_addr);
  return endpoint;
}

gateway::UniqueFd UdpSocket(std::uint16_t port) {
  gateway::UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  // Without SO_BROADCAST the kernel refuses a send to a broadcast address with EACCES, which would
  // hide the routing error these tests look for.
  const int on = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  // Port 0 lets the kernel pick a free port, which is enough for the sender.
  any.sin_port = htons(port);
  EXPECT_EQ(::bind(fd.get(), reinterpret_cast<const sockaddr*>(&any), sizeof any), 0);
  return fd;
}

// What one send to `to` did: the plain sendto's errno (0 when it went), SendDatagram's result and
// whether the listener on the far end heard it.
struct Outcome {
  // Neither 0 nor a real errno, so an outcome whose send never ran cannot pass for a result.
  int plainErrno = -1;
  bool sent = false;
  bool heard = false;
};

class LimitedBroadcastNetnsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string unavailable = LabUnavailableReason();
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    // The process id keeps test processes running side by side from using the same namespace name.
    namespace_ = "broadcast-" + std::to_string(::getpid());
    ASSERT_TRUE(RunCommand({"ip", "netns", "add", namespace_}));
    // Set as soon as the namespace exists, so TearDown removes it even when a later command fails.
    // GoogleTest runs TearDown after a failed or skipped SetUp too.
    created_ = true;
    for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
             {"ip", "link", "add", "b0", "type", "veth", "peer", "name", "b1"},
             {"ip", "addr", "add", "10.98.0.1/24", "dev", "b0"},
             {"ip", "addr", "add", "10.98.0.2/24", "dev", "b1"},
             {"ip", "link", "set", "b0", "up"},
             {"ip", "link", "set", "b1", "up"}}) {
      std::vector<std::string> inside = {"ip", "netns", "exec", namespace_};
      inside.insert(inside.end(), command.begin(), command.end());
      ASSERT_TRUE(RunCommand(inside));
    }
  }

  void TearDown() override {
    if (created_) RunCommand({"ip", "netns", "del", namespace_});
  }

  Outcome SendInNamespace(const char* address) {
    Outcome outcome;
    // A network namespace can be entered by a single thread, so a short-lived one does the work
    // and the test's own thread stays where it was.
    std::thread inside([&] {
      NamespaceEntry entry;
      std::string error;
      if (!entry.Enter(namespace_, error)) {
        ADD_FAILURE() << error;
        // The outcome keeps its defaults, so the caller's checks fail as well.
        return;
      }
      // A socket belongs to the namespace its thread is in when it is created, so both are opened
      // after Enter.
      const gateway::UniqueFd listener = UdpSocket(kPort);
      const gateway::UniqueFd sender = UdpSocket(0);
      const std::array<std::uint8_t, 4> bytes{'p', 'i', 'n', 'g'};
      const sockaddr_in to = Endpoint(address);
      // The plain send goes first as the control. When it fails, as both tests expect, anything
      // the listener hears came from SendDatagram.
      outcome.plainErrno = ::sendto(sender.get(), bytes.data(), bytes.size(), 0,
                                    reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0
                               ? errno
                               : 0;
      outcome.sent = SendDatagram(sender.get(), bytes, to);
      pollfd watched{listener.get(), POLLIN, 0};
      // Waits up to a second; a poll result of 0 means silence.
      outcome.heard = ::poll(&watched, 1, 1000) == 1;
    });
    inside.join();
    return outcome;
  }

  std::string namespace_;
  bool created_ = false;
};

TEST_F(LimitedBroadcastNetnsTest, WithoutADefaultRouteTheLimitedBroadcastGoesOutOnTheLinks) {
  const Outcome outcome = SendInNamespace("255.255.255.255");
  EXPECT_EQ(outcome.plainErrno, ENETUNREACH) << "the kernel alone finds no route for it";
  EXPECT_TRUE(outcome.sent);
  EXPECT_TRUE(outcome.heard);
}

TEST_F(LimitedBroadcastNetnsTest, AnotherAddressWithoutARouteStaysUnreachable) {
  const Outcome outcome = SendInNamespace("10.99.0.1");
  EXPECT_EQ(outcome.plainErrno, ENETUNREACH);
  EXPECT_FALSE(outcome.sent);
  EXPECT_FALSE(outcome.heard);
}

}  // namespace
}  // namespace showcast::platform
