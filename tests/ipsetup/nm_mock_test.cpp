// libIpSetup.so, loaded by file name as the program loads it, on a PC whose Wi-Fi device a mock
// NetworkManager manages on a private bus: the device is listed with what it runs, and a session's
// changes reach what the device runs (reapplied) while the user's saved connection stays as it is.
// The library chooses its backend once per process, so the mock is the whole test program's.
#include "tests/support/nm_mock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ipsetup/nic_records.h"
#include "platform/network_manager/nm_client.h"
#include "tests/ipsetup/ipsetup_library.h"

namespace showcast::testing {
namespace {

using ipsetup::FieldText;
using ipsetup::NicInfoRecord;

// The device's MAC, which no interface of this machine has.
constexpr const char* kCardMacText = "020000C0FFEE";
constexpr std::uint8_t kCardMac[6] = {0x02, 0x00, 0x00, 0xC0, 0xFF, 0xEE};
constexpr const char* kOfficeUuid = "0d5c4a5e-1f7b-4f7e-9d43-3c1a0b0e7c11";

class IpSetupNmMockTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The real PC's backend: neither a simulated one nor the air world's.
    ::unsetenv("SHOWCAST_WORLD");
    mock_ = new NmMock;
    ASSERT_TRUE(mock_->ok()) << mock_->error();
    mock_->UseForThisProcess();
    device_ = mock_->AddWifiDevice("wlan0", "02:00:00:C0:FF:EE");
    ASSERT_FALSE(device_.empty());
    mock_->AddConnection({kOfficeUuid, "Office", "office", MockSecurity::kOpen, "", false});
    mock_->SetDhcpLease("office", {"127.0.0.5", 8, "127.0.0.1", "127.0.0.1"});
  }

  static void TearDownTestSuite() {
    delete mock_;
    mock_ = nullptr;
  }

  // Every test starts with the device on the office's network, its address from DHCP.
  void SetUp() override {
    ASSERT_NE(mock_, nullptr);
    mock_->RefuseChanges(false);
    nm::Outcome outcome;
    auto client = nm::Connect(outcome);
    ASSERT_TRUE(client) << nm::DescribeRefusal(outcome);
    ASSERT_TRUE(client->Activate(device_, kOfficeUuid).ok());
    ASSERT_EQ(Applied().appliedMethod, "auto");
  }

  void TearDown() override { nic.CloseConfigMgr(); }

  static MockDeviceState Applied() {
    const auto state = mock_->Device(device_);
    EXPECT_TRUE(state);
    return state.value_or(MockDeviceState{});
  }

  // The office connection as the user saved it.
  static MockConnection Saved() {
    const auto connection = mock_->ConnectionByUuid(kOfficeUuid);
    EXPECT_TRUE(connection);
    return connection.value_or(MockConnection{});
  }

  // The card's address as the library reports it: the lease, or the fixed address it runs.
  std::string CardAddress() {
    char address[16] = {};
    char mask[16] = {};
    EXPECT_EQ(nic.GetNicIPAddress(kCardMac, address, mask), 1);
    return address;
  }

  void SelectCard() {
    ASSERT_EQ(nic.OpenConfigMgr(), 1) << nic.GetNicErrorCode();
    ASSERT_EQ(nic.SpecifyNicAdapter(kCardMacText), 1) << nic.GetNicErrorCode();
  }

  static NmMock* mock_;
  static std::string device_;
  const IpSetupLibrary& nic = IpSetup();
};

NmMock* IpSetupNmMockTest::mock_ = nullptr;
std::string IpSetupNmMockTest::device_;

TEST_F(IpSetupNmMockTest, ListsTheDeviceWithWhatItRuns) {
  std::uint32_t count = 0;
  ASSERT_EQ(nic.GetNicIPAddressInfo(nullptr, 0, &count), 0);
  std::vector<NicInfoRecord> records(count + 1);
  ASSERT_EQ(
      nic.GetNicIPAddressInfo(records.data(), static_cast<std::uint32_t>(records.size()), &count),
      1)
      << nic.GetNicErrorCode();
  const NicInfoRecord* card = nullptr;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (std::memcmp(records[i].mac, kCardMac, 6) == 0) card = &records[i];
  }
  ASSERT_NE(card, nullptr) << "the mock's device is listed beside the kernel's interfaces";
  EXPECT_EQ(FieldText(card->name), "wlan0");
  EXPECT_EQ(FieldText(card->address), "127.0.0.5");
  EXPECT_EQ(FieldText(card->mask), "255.0.0.0");
  EXPECT_EQ(FieldText(card->gateway), "127.0.0.1");
  EXPECT_EQ(card->dhcpEnabled.Get(), 1U);
  EXPECT_EQ(FieldText(card->dhcpServer), "127.0.0.1");

  char address[16] = {};
  char mask[16] = {};
  ASSERT_EQ(nic.GetNicIPAddress(kCardMac, address, mask), 1);
  EXPECT_STREQ(address, "127.0.0.5");
  EXPECT_STREQ(mask, "255.0.0.0");
}

TEST_F(IpSetupNmMockTest,
       AFixedAddressAndDhcpAgainChangeWhatTheDeviceRunsAndNotTheSavedConnection) {
  SelectCard();
  EXPECT_EQ(nic.EnableDHCP(), 0) << "the office's address already comes from DHCP";
  EXPECT_EQ(nic.GetNicErrorCode(), ipsetup::kDhcpAlreadyEnabled);

  ASSERT_EQ(nic.EnableStaticIP("127.0.0.9", "255.0.0.0"), 1) << nic.GetNicErrorCode();
  ASSERT_EQ(nic.SetGateways("127.0.0.1"), 1) << nic.GetNicErrorCode();
  MockDeviceState state = Applied();
  EXPECT_EQ(state.appliedMethod, "manual");
  EXPECT_EQ(state.appliedAddresses,
            (std::vector<std::pair<std::string, std::uint32_t>>{{"127.0.0.9", 8}}));
  EXPECT_EQ(state.appliedGateway, "127.0.0.1");
  EXPECT_EQ(state.activeUuid, kOfficeUuid) << "the device stays on its connection";
  EXPECT_EQ(Saved().ipv4Method, "auto");
  EXPECT_EQ(CardAddress(), "127.0.0.9");

  ASSERT_EQ(nic.EnableDHCP(), 1) << nic.GetNicErrorCode();
  state = Applied();
  EXPECT_EQ(state.appliedMethod, "auto");
  EXPECT_TRUE(state.appliedAddresses.empty());
  EXPECT_EQ(CardAddress(), "127.0.0.5") << "the lease again";
  EXPECT_EQ(Saved().ipv4Method, "auto");
  ASSERT_EQ(nic.CloseConfigMgr(), 1);
}

TEST_F(IpSetupNmMockTest, ReleaseAndRenewActOnTheActiveConnection) {
  ASSERT_EQ(nic.NicIpReleaseAddress(kCardMacText), 1) << nic.GetNicErrorCode();
  EXPECT_EQ(Applied().appliedMethod, "disabled");
  EXPECT_EQ(CardAddress(), "");
  EXPECT_EQ(Applied().activeUuid, kOfficeUuid) << "the device stays on its connection";
  ASSERT_EQ(nic.NicIpRenewAddress(kCardMacText), 1) << nic.GetNicErrorCode();
  EXPECT_EQ(Applied().appliedMethod, "auto");
  EXPECT_EQ(CardAddress(), "127.0.0.5");
  EXPECT_EQ(Saved().ipv4Method, "auto");
}

TEST_F(IpSetupNmMockTest, ARefusedChangeFailsWithTheMethodsCodeAndChangesNothing) {
  SelectCard();
  mock_->RefuseChanges(true);
  EXPECT_EQ(nic.EnableStaticIP("127.0.0.9", "255.0.0.0"), 0);
  EXPECT_EQ(nic.GetNicErrorCode(), ipsetup::kMethodFailed);
  char message[256];
  ASSERT_EQ(nic.GetErrorMessage(message, sizeof message), 1);
  EXPECT_EQ(std::string(message).substr(0, 8), "(00013) ") << message;
  EXPECT_EQ(nic.NicIpReleaseAddress(kCardMacText), 0);
  EXPECT_EQ(nic.GetNicErrorCode(), ipsetup::kReleaseFailed);
  EXPECT_EQ(Applied().appliedMethod, "auto");
  EXPECT_EQ(CardAddress(), "127.0.0.5");
}

// The program releases and renews on a worker thread while its main thread goes on reading.
TEST_F(IpSetupNmMockTest, AReleaseAndRenewOnAnotherThreadMeetTheMainThreadsReads) {
  constexpr int kRounds = 10;
  std::atomic<int> failures{0};
  std::thread worker([&] {
    for (int i = 0; i < kRounds; ++i) {
      if (nic.NicIpReleaseAddress(kCardMacText) != 1) ++failures;
      if (nic.NicIpRenewAddress(kCardMacText) != 1) ++failures;
    }
  });
  NicInfoRecord records[64];
  for (int i = 0; i < kRounds; ++i) {
    std::uint32_t count = 0;
    EXPECT_EQ(nic.GetNicIPAddressInfo(records, 64, &count), 1) << nic.GetNicErrorCode();
  }
  worker.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(Applied().appliedMethod, "auto");
  EXPECT_EQ(CardAddress(), "127.0.0.5");
}

}  // namespace
}  // namespace showcast::testing
