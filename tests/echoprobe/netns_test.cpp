#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <thread>

#include "echo_lab.h"
#include "outside/echoprobe/echo_prober.h"
#include "probe_library.h"

namespace showcast::echoprobe::testing_lab {
namespace {

using std::chrono::steady_clock;

const char* KindName(SocketKind kind) {
  return kind == SocketKind::kDatagram ? "Datagram" : "Raw";
}

constexpr std::uint32_t Ip(unsigned a, unsigned b, unsigned c, unsigned d) {
  return (a << 24) | (b << 16) | (c << 8) | d;
}

// Client 10.98.0.10/24; the peer holds .11 and .12, which answer echo and ARP; nobody holds the
// rest of the subnet.
class EchoLabTest : public ::testing::Test {
 protected:
  // The skip comes first because Build cannot work without root. Library and lab are checked
  // before the environment is changed, and a failed step keeps the test body from running.
  void SetUp() override {
    const std::string unavailable = LabUnavailableReason();
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    ASSERT_TRUE(library.complete()) << dlerror();
    std::string error;
    ASSERT_TRUE(lab.Build("10.98.0.10/24", {"10.98.0.11/24", "10.98.0.12/24"}, error)) << error;
    setenv("SHOWCAST_PING_TIMEOUT_MS", "300", 1);
  }
  // The variable belongs to the whole process, so it is removed before another test starts. This
  // also runs after a skip, when there is nothing to unset.
  void TearDown() override { unsetenv("SHOWCAST_PING_TIMEOUT_MS"); }

  // Runs `work` on a thread that entered the client namespace, as the program's worker would.
  void InClient(const std::function<void()>& work) {
    std::thread worker([&] {
      NamespaceEntry entry;
      std::string error;
      // A fatal assertion leaves just this lambda: work is not run and the failure is recorded,
      // but the test goes on after InClient returns.
      ASSERT_TRUE(entry.Enter(lab.clientNamespace(), error)) << error;
      work();
    });
    worker.join();
  }

  ProbeLibrary library;
  // Each test gets a new fixture, so sysctl changes vanish with the old namespaces, and the same
  // pid-based names can be used again.
  EchoLab lab;
};

TEST_F(EchoLabTest, PeerAnswersAndAnEmptyAddressDoesNotWithinTheBound) {
  InClient([&] {
    EXPECT_EQ(library.startPing("10.98.0.11"), 0);
    // Timing starts after the answered ping, so the five seconds bound the silent address alone.
    const auto started = steady_clock::now();
    EXPECT_NE(library.startPing("10.98.0.200"), 0);
    EXPECT_LT(steady_clock::now() - started, std::chrono::seconds(5));
  });
}

TEST_F(EchoLabTest, PeerIgnoringEchoCountsAsNoAnswer) {
  // The peer still answers ARP, so this fails if resolving the neighbour were enough to count as
  // an answer.
  ASSERT_TRUE(lab.SetPeerSysctl("net/ipv4/icmp_echo_ignore_all", "1"));
  InClient([&] { EXPECT_NE(library.startPing("10.98.0.11"), 0); });
}

class EchoSocketKinds : public EchoLabTest, public ::testing::WithParamInterface<SocketKind> {
 protected:
  void SetUp() override {
    EchoLabTest::SetUp();
    // A skip or fatal failure in the base SetUp returns from that function only, so it has to be
    // checked here before the lab is touched.
    if (IsSkipped() || HasFatalFailure()) return;
    // A fresh namespace allows no group datagram ICMP sockets; let root's group have them here.
    ASSERT_TRUE(lab.SetClientSysctl("net/ipv4/ping_group_range", "0 0"));
  }
};

TEST_P(EchoSocketKinds, EachKindTellsAnswerFromSilence) {
  InClient([&] {
    // The address that must answer gets the longer wait, so a slow machine does not fail the
    // check; the silent one costs its full 300 ms.
    EXPECT_TRUE(PingOnce(Ip(10, 98, 0, 12), 1000, GetParam()));
    EXPECT_FALSE(PingOnce(Ip(10, 98, 0, 201), 300, GetParam()));
  });
}

// Replies to a neighbour's busy pings reach every raw socket and share the datagram sockets'
// address space; none of them may count for a ping of a silent address.
TEST_P(EchoSocketKinds, OtherPingsRepliesNeverCount) {
  InClient(
      [&] {
        std::atomic<bool> stop{false};
        std::atomic<int> answered{0};
        std::thread neighbour([&] {
          NamespaceEntry entry;
          std::string error;
          if (!entry.Enter(lab.clientNamespace(), error)) return;
          while (!stop) {
            for (const SocketKind kind : {SocketKind::kDatagram, SocketKind::kRaw}) {
              if (PingOnce(Ip(10, 98, 0, 11), 300, kind)) ++answered;
            }
          }
        });
        for (int attempt = 0; attempt < 3; ++attempt)
          EXPECT_FALSE(PingOnce(Ip(10, 98, 0, 202), 300, GetParam()));
        stop = true;
        neighbour.join();
        EXPECT_GT(answered.load(), 0)
            << "the neighbour's pings must have been answered for the check to mean anything";
      });
}

INSTANTIATE_TEST_SUITE_P(Kinds, EchoSocketKinds,
                         ::testing::Values(SocketKind::kDatagram, SocketKind::kRaw),
                         [](const auto& kind) { return std::string(KindName(kind.param)); });

struct FreeCase {
  const char* name;
  bool peerIgnoresEcho;
  bool datagramSockets;  // else only raw sockets are allowed, as in any fresh namespace
};

void PrintTo(const FreeCase& freeCase, std::ostream* out) {
  *out << freeCase.name;
}

class FreeAddressInLab : public EchoLabTest, public ::testing::WithParamInterface<FreeCase> {};

TEST_P(FreeAddressInLab, SkipsTakenAddressesAndFillsSixteenByteSlots) {
  if (GetParam().peerIgnoresEcho) {
    ASSERT_TRUE(lab.SetPeerSysctl("net/ipv4/icmp_echo_ignore_all", "1"));
  }
  if (GetParam().datagramSockets) {
    ASSERT_TRUE(lab.SetClientSysctl("net/ipv4/ping_group_range", "0 0"));
  }
  std::array<char, 512> out{};
  int32_t written = -1;
  InClient([&] { written = library.getFreeIPAddress("10.98.0.10", out.data(), 2); });
  EXPECT_EQ(written, 2);
  for (const std::size_t slot : {0u, 16u}) {
    const std::string text(out.data() + slot, strnlen(out.data() + slot, 16));
    ASSERT_LT(text.size(), 16u) << "slot at " << slot << " is not zero-terminated";
    EXPECT_EQ(text.rfind("10.98.0.", 0), 0u) << text;
    for (const char* taken :
         {"10.98.0.0", "10.98.0.10", "10.98.0.11", "10.98.0.12", "10.98.0.255"}) {
      EXPECT_NE(text, taken);
    }
  }
  // The first free addresses after the PC's own, in order.
  EXPECT_STREQ(out.data(), "10.98.0.13");
  EXPECT_STREQ(out.data() + 16, "10.98.0.14");
  EXPECT_TRUE(std::all_of(out.begin() + 32, out.end(), [](char c) { return c == 0; }))
      << "wrote past two slots";
}

INSTANTIATE_TEST_SUITE_P(Peers, FreeAddressInLab,
                         ::testing::Values(FreeCase{"EchoAndArpRaw", false, false},
                                           FreeCase{"ArpOnlyRaw", true, false},
                                           FreeCase{"EchoAndArpDatagram", false, true},
                                           FreeCase{"ArpOnlyDatagram", true, true}),
                         [](const auto& freeCase) { return std::string(freeCase.param.name); });

TEST_F(EchoLabTest, OwnAddressOnNoInterfaceWritesNothing) {
  std::array<char, 512> out{};
  int32_t written = -1;
  InClient([&] { written = library.getFreeIPAddress("10.98.0.99", out.data(), 2); });
  EXPECT_EQ(written, 0);
  EXPECT_EQ(out, (std::array<char, 512>{}));
}

}  // namespace
}  // namespace showcast::echoprobe::testing_lab

namespace showcast::echoprobe {

void PrintTo(SocketKind kind, std::ostream* out) {
  *out << testing_lab::KindName(kind);
}

}  // namespace showcast::echoprobe
