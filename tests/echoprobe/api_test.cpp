#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>

#include "probe_library.h"

namespace showcast::echoprobe::testing_lab {
namespace {

using std::chrono::steady_clock;

class EchoProbeApi : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(library.complete()) << dlerror(); }

  ProbeLibrary library;
};

TEST_F(EchoProbeApi, ExportsOnlyTheCEntryPoints) {
  // These are mangled C++ names, which include the parameter types, so the strings have to follow
  // any change of signature.
  EXPECT_FALSE(library.exports("_ZN8showcast9echoprobe18ParseDottedAddressEPKc"));
  EXPECT_FALSE(library.exports("_ZN8showcast9echoprobe8PingOnceEjiSt8optionalINS0_10SocketKindEE"));
}

TEST_F(EchoProbeApi, LoopbackAnswers) {
  if (library.pingInit() != 0)
    GTEST_SKIP() << "no ICMP socket: ping_group_range excludes us and no CAP_NET_RAW";
  EXPECT_EQ(library.startPing("127.0.0.1"), 0);
  EXPECT_EQ(library.startPing("127.0.0.1"), 0) << "a second ping on a fresh socket answers too";
}

TEST_F(EchoProbeApi, MalformedAddressesFailWithoutWaiting) {
  setenv("SHOWCAST_PING_TIMEOUT_MS", "10000", 1);
  for (const char* bad :
       {"", "1.2.3", "abc", "1.2.3.256", "127.0.0.1 ", static_cast<const char*>(nullptr)}) {
    const auto started = steady_clock::now();
    EXPECT_NE(library.startPing(bad), 0) << (bad ? bad : "null");
    EXPECT_LT(steady_clock::now() - started, std::chrono::seconds(5))
        << (bad ? bad : "null") << " waited for a reply";
  }
  unsetenv("SHOWCAST_PING_TIMEOUT_MS");
}

TEST_F(EchoProbeApi, FreeAddressRefusesBadArgumentsAndWritesNothing) {
  std::array<char, 512> out{};
  const struct {
    const char* name;
    const char* own;
    char* buffer;
    int32_t count;
  } cases[] = {
      {"null own address", nullptr, out.data(), 2},
      {"malformed own address", "10.0.0", out.data(), 2},
      {"count zero", "127.0.0.1", out.data(), 0},
      {"negative count", "127.0.0.1", out.data(), -1},
      {"own address on no interface", "10.255.254.253", out.data(), 2},
  };
  // All cases share one buffer that is not cleared between them, so a stray write also fails the
  // cases after it.
  for (const auto& c : cases) {
    EXPECT_EQ(library.getFreeIPAddress(c.own, c.buffer, c.count), 0) << c.name;
    EXPECT_EQ(out, (std::array<char, 512>{})) << c.name << " wrote into the buffer";
  }
  EXPECT_EQ(library.getFreeIPAddress("127.0.0.1", nullptr, 2), 0);
}

}  // namespace
}  // namespace showcast::echoprobe::testing_lab
