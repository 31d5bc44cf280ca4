// The connection port over the real NetworkManager client, against a mock NetworkManager on a
// private bus: the start connection and its security as libnm reports them, the WEP key through
// GetSecrets, and every refusal named before a change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "showcast/startup/nm_connections.h"
#include "tests/support/nm_mock.h"

namespace showcast::app {
namespace {

using showcast::testing::MockSecurity;

// The MAC and the interface name both match the device SetUp adds, so the port can find it by
// either one.
const join::WirelessDevice kCard{{0x02, 0x00, 0x00, 0x00, 0x00, 0x01}, "wlan0"};

class NmConnectionsMockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(mock_.ok()) << mock_.error();
    // This has to come before anything connects: Run and connections_ both reach NetworkManager
    // through nm::Connect, which is given no bus to use, so the mock must already stand in for the
    // whole process.
    mock_.UseForThisProcess();
    device_ = mock_.AddWifiDevice("wlan0", "02:00:00:00:00:01");
    mock_.AddAccessPoint(
        device_, {.ssid = "Office", .bssid = "02:00:00:00:00:0A", .security = MockSecurity::kWep});
    mock_.AddAccessPoint(
        device_, {.ssid = "Lab", .bssid = "02:00:00:00:00:0B", .security = MockSecurity::kWpa2});
    // The WEP key is written as ten hex digits and comes back from ReadWepKey as five bytes: "01"
    // becomes 0x01, "23" becomes 0x23, and so on up to 0x89.
    mock_.AddConnection({"office-uuid", "Office", "Office", MockSecurity::kWep, "0123456789"});
    mock_.AddConnection({"lab-uuid", "Lab", "Lab", MockSecurity::kWpa2, "lab passphrase"});
  }

  // The device runs `uuid`, as the user left it.
  void Run(const std::string& uuid) {
    // A client of its own, gone when Run returns, so the activation reaches connections_ only
    // through the mock. A failed ASSERT here ends Run alone, and the calling test carries on.
    nm::Outcome outcome;
    std::unique_ptr<nm::Client> client = nm::Connect(outcome);
    ASSERT_TRUE(client) << nm::DescribeRefusal(outcome);
    ASSERT_TRUE(client->Activate(device_, uuid).ok());
  }

  testing::NmMock mock_;
  std::string device_;
  // Declared after mock_, so it is destroyed first and its client is gone before the mock is.
  NmConnections connections_{[](nm::Outcome& outcome) { return nm::Connect(outcome, 2000); }};
};

TEST_F(NmConnectionsMockTest, TheStartConnectionAndItsWepKeyComeFromNetworkManager) {
  Run("office-uuid");
  const auto start = connections_.ReadStartConnection(kCard);
  ASSERT_TRUE(start);
  EXPECT_EQ(*start,
            (join::StartConnection{"office-uuid", "Office", "wlan0", join::OwnSecurity::kWep}));
  std::vector<std::uint8_t> key;
  EXPECT_EQ(connections_.ReadWepKey(*start, key), "");
  EXPECT_EQ(key, (std::vector<std::uint8_t>{0x01, 0x23, 0x45, 0x67, 0x89}));
  EXPECT_EQ(connections_.WhyNoChange(kCard), "");
}

TEST_F(NmConnectionsMockTest, AWpa2ConnectionCountsAsWpa) {
  Run("lab-uuid");
  const auto start = connections_.ReadStartConnection(kCard);
  ASSERT_TRUE(start);
  EXPECT_EQ(start->security, join::OwnSecurity::kWpa);
  EXPECT_NE(join::LowSpeedRefusal(*start).find("\"Lab\" uses WPA"), std::string::npos);
}

TEST_F(NmConnectionsMockTest, EachRefusalIsNamedBeforeAChange) {
  Run("office-uuid");
  mock_.RefuseChanges(true);
  // rfind with position 0 can match only at the start of the text, so this checks the opening
  // words and lets further detail follow.
  EXPECT_EQ(connections_.WhyNoChange(kCard).rfind(
                "NetworkManager does not allow this user to change network connections", 0),
            0u);
  // Each obstacle is lifted before the next is set, so the answer can come only from the one being
  // tested. Stopping NetworkManager comes last, as it would hide the others.
  mock_.RefuseChanges(false);
  mock_.SetWireless(false);
  EXPECT_EQ(connections_.WhyNoChange(kCard).rfind("Wi-Fi is switched off", 0), 0u);
  mock_.SetWireless(true);
  EXPECT_EQ(connections_.WhyNoChange({{}, "wlan7"}),
            "the wireless device is no longer there (wlan7)");
  mock_.StopNetworkManager();
  const std::string stopped = connections_.WhyNoChange(kCard);
  EXPECT_EQ(stopped.rfind("NetworkManager is not running", 0), 0u) << stopped;
}

TEST_F(NmConnectionsMockTest, AnUnmanagedDeviceIsNamed) {
  // The last argument leaves wlan1 unmanaged while wlan0 stays managed, so the refusal has to come
  // from the device that was asked about.
  const std::string other = mock_.AddWifiDevice("wlan1", "02:00:00:00:00:02", false);
  ASSERT_FALSE(other.empty());
  EXPECT_EQ(connections_.WhyNoChange({{0x02, 0, 0, 0, 0, 0x02}, "wlan1"}),
            "NetworkManager does not manage the wireless device (wlan1)");
}

}  // namespace
}  // namespace showcast::app
