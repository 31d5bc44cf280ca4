// The local calls against a real kernel: one interface in a network namespace made here, the
// library called from a thread that entered it. Needs root; skips itself otherwise.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/gatelink/gatelink_library.h"
#include "tests/ipsetup_linux/netns_lab.h"
#include "tests/support/no_network_manager.h"

namespace showcast::testing {
namespace {

using iplinux::testing_lab::LabUnavailableReason;
using iplinux::testing_lab::NamespaceEntry;
using iplinux::testing_lab::RunCommand;

constexpr char kInterface[] = "d0";
constexpr char kMacText[] = "02:97:00:00:00:05";
constexpr std::array<std::uint8_t, 6> kMac{0x02, 0x97, 0x00, 0x00, 0x00, 0x05};

struct StatusReply {
  std::int32_t result = -1;
  std::string address;
  std::string mask;
};

// A namespace holding an interface with a known MAC, removed when the fixture goes.
class GateLinkNetnsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HideNetworkManager();
    const std::string unavailable = LabUnavailableReason();
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    namespace_ = "gatelink-" + std::to_string(::getpid());
    ASSERT_TRUE(RunCommand({"ip", "netns", "add", namespace_}));
    created_ = true;
    // Kernels built without the dummy driver still have veth; its peer stays in the namespace.
    ASSERT_TRUE(
        InNamespace({"ip", "link", "add", kInterface, "type", "dummy"}) ||
        InNamespace({"ip", "link", "add", kInterface, "type", "veth", "peer", "name", "d0peer"}));
    ASSERT_TRUE(InNamespace({"ip", "link", "set", kInterface, "address", kMacText}));
    ASSERT_TRUE(InNamespace({"ip", "addr", "add", "10.97.0.5/24", "dev", kInterface}));
    ASSERT_TRUE(InNamespace({"ip", "link", "set", kInterface, "up"}));
  }

  void TearDown() override {
    if (created_) RunCommand({"ip", "netns", "del", namespace_});
  }

  bool InNamespace(std::vector<std::string> command) const {
    command.insert(command.begin(), {"ip", "netns", "exec", namespace_});
    return RunCommand(command);
  }

  // The call made from a thread inside the namespace, as the program's thread would be there.
  StatusReply AskInNamespace(const void* id, std::int32_t idLength) const {
    StatusReply reply;
    std::thread caller([&] {
      NamespaceEntry entry;
      std::string error;
      if (!entry.Enter(namespace_, error)) {
        ADD_FAILURE() << error;
        return;
      }
      char address[16];
      char mask[16];
      std::memset(address, 'X', sizeof address);
      std::memset(mask, 'X', sizeof mask);
      reply.result = GateLink().GetLocalNetStatus(id, idLength, address, mask);
      reply.address.assign(address, strnlen(address, sizeof address));
      reply.mask.assign(mask, strnlen(mask, sizeof mask));
    });
    caller.join();
    return reply;
  }

  std::string namespace_;
  bool created_ = false;
};

TEST_F(GateLinkNetnsTest, ReportsTheInterfaceByMacAndByName) {
  const StatusReply byMac = AskInNamespace(kMac.data(), 6);
  EXPECT_EQ(byMac.result, 1);
  EXPECT_EQ(byMac.address, "10.97.0.5");
  EXPECT_EQ(byMac.mask, "255.255.255.0");

  const StatusReply byName = AskInNamespace(kInterface, 2);
  EXPECT_EQ(byName.result, 1);
  EXPECT_EQ(byName.address, "10.97.0.5");
  EXPECT_EQ(byName.mask, "255.255.255.0");

  const StatusReply unknown = AskInNamespace("d1", 2);
  EXPECT_EQ(unknown.result, 0);
  EXPECT_EQ(unknown.address, "0.0.0.0");
  EXPECT_EQ(unknown.mask, "0.0.0.0");
}

TEST_F(GateLinkNetnsTest, AnInterfaceWithoutAddressReportsNone) {
  ASSERT_TRUE(InNamespace({"ip", "addr", "flush", "dev", kInterface}));
  for (const auto& [id, length] : {std::pair<const void*, std::int32_t>{kMac.data(), 6},
                                   std::pair<const void*, std::int32_t>{kInterface, 2}}) {
    const StatusReply reply = AskInNamespace(id, length);
    EXPECT_EQ(reply.result, 1) << "the interface is still there";
    EXPECT_EQ(reply.address, "0.0.0.0");
    EXPECT_EQ(reply.mask, "0.0.0.0");
  }
}

}  // namespace
}  // namespace showcast::testing
