// libGateLink.so, loaded by file name as the program loads it, on a PC whose Wi-Fi device a mock
// NetworkManager manages on a private bus: the device's address and mask are what it runs, found
// by its interface name (the service name) or its MAC. The library chooses its source once per
// process, at its first call, so this program holds one test.
#include "tests/support/nm_mock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/network_manager/nm_client.h"
#include "tests/gatelink/gatelink_library.h"

namespace showcast::testing {
namespace {

constexpr const char* kOfficeUuid = "5b0e8a47-9a4c-4c55-b2a3-8e1d2f6a7c90";
const std::string kCardMac("\x02\x00\x00\xC0\xFF\xEE", 6);

class GateLinkNmMockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The real PC's source: neither a simulated one nor the air world's.
    ::unsetenv("SHOWCAST_WORLD");
    ASSERT_TRUE(mock_.ok()) << mock_.error();
    mock_.UseForThisProcess();
    device_ = mock_.AddWifiDevice("wlan0", "02:00:00:C0:FF:EE");
    ASSERT_FALSE(device_.empty());
    mock_.AddConnection({kOfficeUuid, "Office", "office", MockSecurity::kOpen, "", false});
    mock_.SetDhcpLease("office", {"127.0.0.5", 8, "127.0.0.1", "127.0.0.1"});
    nm::Outcome outcome;
    client_ = nm::Connect(outcome);
    ASSERT_TRUE(client_) << nm::DescribeRefusal(outcome);
  }

  // The address and mask texts GetLocalNetStatus writes for the identifier.
  std::pair<std::string, std::string> Status(const std::string& id) {
    char address[16] = {};
    char mask[16] = {};
    GateLink().GetLocalNetStatus(id.data(), static_cast<std::int32_t>(id.size()), address, mask);
    return {address, mask};
  }

  NmMock mock_;
  std::string device_;
  std::unique_ptr<nm::Client> client_;
};

TEST_F(GateLinkNmMockTest, TheDeviceReportsWhatItRunsByNameAndByMac) {
  ASSERT_TRUE(client_->Activate(device_, kOfficeUuid).ok());
  const std::pair<std::string, std::string> leased{"127.0.0.5", "255.0.0.0"};
  EXPECT_EQ(Status("wlan0"), leased);
  EXPECT_EQ(Status(kCardMac), leased);

  ASSERT_TRUE(client_->Disconnect(device_).ok());
  const std::pair<std::string, std::string> none{"0.0.0.0", "0.0.0.0"};
  EXPECT_EQ(Status("wlan0"), none) << "a device that runs nothing has no address";
}

}  // namespace
}  // namespace showcast::testing
