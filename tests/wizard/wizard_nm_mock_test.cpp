// `showcast-cli wizard` on a PC whose Wi-Fi a mock NetworkManager runs (no simulated PC; the
// mock's DHCP gives loopback addresses), the gateway emulator on loopback: the card is found
// through NetworkManager on the office network, the survey hears the gateway's network, the join
// goes onto it, and leaving (Exit, or the next start after kill -9) puts the office connection
// back with nothing of the join left among the connections. A WPA2 office keeps High-Speed Mode
// on, and a user polkit refuses is told so with nothing changed.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/network_manager/nm_client.h"
#include "tests/support/free_port.h"
#include "tests/support/gateway_process.h"
#include "tests/support/nm_mock.h"
#include "tests/support/piped_program.h"

namespace {

namespace fs = std::filesystem;
using showcast::testing::FreeLoopbackPort;
using showcast::testing::GatewayProcess;
using showcast::testing::MockSecurity;
using showcast::testing::NmMock;
using showcast::testing::PipedProgram;

constexpr const char* kOffice = "office-uuid";

class WizardNmMockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(mock_.ok()) << mock_.error();
    mock_.UseForThisProcess();
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    folder_ = fs::temp_directory_path() / ("wizard-nm-" + std::to_string(getpid()) + "-" + name);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    device_ = mock_.AddWifiDevice("wlan0", "02:00:00:00:00:01");
    mock_.AddAccessPoint(device_, {.ssid = "KRV20-Room1", .bssid = "02:00:00:00:00:0B"});
    mock_.SetDhcpLease("Office", {"127.0.0.20", 8, "127.0.0.1", "127.0.0.1"});
    mock_.SetDhcpLease("KRV20-Room1", {"127.0.0.30", 8, "127.0.0.1", "127.0.0.1"});
    discoveryPort_ = FreeLoopbackPort(SOCK_DGRAM);
    environment_ = {
        "DBUS_SYSTEM_BUS_ADDRESS=" + mock_.BusAddress(),
        "SHOWCAST_FACTORY_ADDRESS=127.0.0.1",
        "SHOWCAST_BROADCAST=127.0.0.1",
        "SHOWCAST_DISCOVERY_PORT=" + std::to_string(discoveryPort_),
        "SHOWCAST_BIND_PORT=0",
        "SHOWCAST_PING_TIMEOUT_MS=200",
        "SHOWCAST_FREE_ADDRESS_TIMEOUT_MS=500",
        "SHOWCAST_SCREEN=virtual:demo",
        "SHOWCAST_NAMED_OBJECT_SCOPE=wizard-nm-" + std::to_string(getpid()) + "-" + name + ":",
        "SHOWCAST_RESTORE_JOURNAL=" + (folder_ / "restore-journal.json").string()};
  }
  void TearDown() override { fs::remove_all(folder_); }

  // The laptop runs the office connection, secured as `security`, when the program starts.
  void OnTheOffice(MockSecurity security) {
    mock_.AddAccessPoint(device_,
                         {.ssid = "Office", .bssid = "02:00:00:00:00:0A", .security = security});
    mock_.AddConnection({kOffice, "Office", "Office", security,
                         security == MockSecurity::kWep ? "0123456789" : "office passphrase"});
    showcast::nm::Outcome outcome;
    const auto client = showcast::nm::Connect(outcome);
    ASSERT_TRUE(client) << showcast::nm::DescribeRefusal(outcome);
    ASSERT_TRUE(client->Activate(device_, kOffice).ok());
  }

  // The start found the card through NetworkManager: the Welcome screen, not the network
  // instructions.
  static void StartsWithTheCard(PipedProgram& wizard) {
    ASSERT_TRUE(wizard.ReadUntil("window: shown\n", 30'000)) << wizard.Output();
    ASSERT_NE(wizard.Output().find("screen: Welcome\n"), std::string::npos) << wizard.Output();
  }

  // Next on the Welcome screen: nothing answers discovery, the survey lists the gateway.
  void SearchToSelection(PipedProgram& wizard) {
    wizard.Write("expect Welcome 0\nclick Next\nexpect GatewaySelection 60000\n");
    ASSERT_TRUE(wizard.ReadUntil("expect: GatewaySelection\n", 90'000)) << wizard.Output();
    ASSERT_NE(wizard.Output().find("row 0*: ( 1 ) KRV20-Room1   [ 02000000000B ]"),
              std::string::npos)
        << wizard.Output();
  }

  // The gateway, switched on once the survey heard its network; `extra` goes after its options.
  std::unique_ptr<GatewayProcess> StartGateway(std::uint16_t settingsPort = 0,
                                               const std::string& extra = "") const {
    return std::make_unique<GatewayProcess>(
        KRV20_GATEWAY_PATH, "--udp-port " + std::to_string(discoveryPort_) + " --tcp-port " +
                                std::to_string(FreeLoopbackPort(SOCK_STREAM)) +
                                " --settings-port " + std::to_string(settingsPort) +
                                " --name Room1 --mac 02000000000B " + extra);
  }

  // Joins the gateway listed and waits for the presentation options, the device on the join's
  // volatile connection.
  void Join(PipedProgram& wizard, GatewayProcess& gateway) {
    ASSERT_TRUE(gateway.Ready());
    wizard.Write("select 0\nclick Next\nexpect PresentationOptions 90000\n");
    ASSERT_TRUE(wizard.ReadUntil("expect: PresentationOptions\n", 120'000)) << wizard.Output();
    const auto device = mock_.Device(device_);
    ASSERT_TRUE(device);
    const auto joined = mock_.ConnectionByUuid(device->activeUuid);
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->ssid, "KRV20-Room1");
    EXPECT_TRUE(joined->isVolatile);
  }

  // The device runs the office connection again and no connection of the program's is left.
  void ExpectOfficeBack() {
    const auto device = mock_.Device(device_);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->activeUuid, kOffice);
    for (const auto& connection : mock_.Connections()) {
      EXPECT_FALSE(connection.isVolatile) << connection.ssid;
      EXPECT_NE(connection.ssid, "KRV20-Room1");
    }
  }

  NmMock mock_;
  fs::path folder_;
  std::string device_;
  std::uint16_t discoveryPort_ = 0;
  std::vector<std::string> environment_;
};

class WizardNmMockOfficeTest : public WizardNmMockTest,
                               public ::testing::WithParamInterface<MockSecurity> {};

// High-Speed Mode needs nothing of the office's security: WEP and WPA2 alike.
TEST_P(WizardNmMockOfficeTest, HighSpeedJoinAndExitPutTheOfficeConnectionBack) {
  OnTheOffice(GetParam());
  PipedProgram wizard(environment_, {SHOWCAST_CLI_PATH, "wizard"});
  ASSERT_NO_FATAL_FAILURE(StartsWithTheCard(wizard));
  SearchToSelection(wizard);
  const auto gateway = StartGateway();
  Join(wizard, *gateway);
  wizard.Write("click Exit\n");
  ASSERT_TRUE(wizard.ReadUntil("run: ended\n", 60'000)) << wizard.Output();
  EXPECT_EQ(wizard.Output().find("could not put back"), std::string::npos) << wizard.Output();
  ExpectOfficeBack();
}

INSTANTIATE_TEST_SUITE_P(Security, WizardNmMockOfficeTest,
                         ::testing::Values(MockSecurity::kWep, MockSecurity::kWpa2),
                         [](const ::testing::TestParamInfo<MockSecurity>& security) {
                           return security.param == MockSecurity::kWep ? "Wep" : "Wpa2";
                         });

TEST_F(WizardNmMockTest, AfterKillTheNextStartPutsTheOfficeConnectionBack) {
  OnTheOffice(MockSecurity::kWep);
  {
    PipedProgram wizard(environment_, {SHOWCAST_CLI_PATH, "wizard"});
    ASSERT_NO_FATAL_FAILURE(StartsWithTheCard(wizard));
    SearchToSelection(wizard);
    const auto gateway = StartGateway();
    Join(wizard, *gateway);
    wizard.Signal(SIGKILL);
    wizard.Finish();
  }
  ASSERT_TRUE(fs::exists(folder_ / "restore-journal.json"));
  PipedProgram restart(environment_, {SHOWCAST_CLI_PATH, "wizard"});
  restart.Write("expect Welcome 0\nquit\n");
  ASSERT_TRUE(restart.ReadUntil("run: ended\n", 60'000)) << restart.Output();
  EXPECT_NE(restart.Output().find(
                "showcast: restored the PC's network left by a run that ended without leaving\n"),
            std::string::npos)
      << restart.Output();
  ExpectOfficeBack();
}

TEST_F(WizardNmMockTest, WithoutHighSpeedAWepOfficeHandsTheGatewayItsKeyAndGoesHome) {
  // The free-address search needs a subnet whose other addresses stay silent, which loopback is
  // not. This test process takes a network namespace of its own (ctest runs each test in its own
  // process, and the namespace goes when that process ends), where the office's subnet lies on a
  // veth pair whose far end has no address and answers nothing.
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a network namespace of its own";
  ASSERT_EQ(unshare(CLONE_NEWNET), 0) << std::strerror(errno);
  ASSERT_EQ(std::system("ip link set lo up && ip link add office0 type veth peer name office1 && "
                        "ip addr add 10.77.0.20/24 dev office0 && ip link set office0 up && "
                        "ip link set office1 up"),
            0);
  mock_.SetDhcpLease("Office", {"10.77.0.20", 24, "", "10.77.0.1"});
  OnTheOffice(MockSecurity::kWep);
  const std::uint16_t settingsPort = FreeLoopbackPort(SOCK_DGRAM);
  environment_.push_back("SHOWCAST_SETTINGS_PORT=" + std::to_string(settingsPort));
  PipedProgram wizard(environment_, {SHOWCAST_CLI_PATH, "wizard"});
  ASSERT_NO_FATAL_FAILURE(StartsWithTheCard(wizard));
  wizard.Write("expect Welcome 0\nclick UseAdHoc\n");
  SearchToSelection(wizard);
  const fs::path log = folder_ / "gateway.log";
  // Its log goes to a file; the ready line still reaches the test.
  const auto gateway = StartGateway(settingsPort, "--ready-fd 3 3>&1 >'" + log.string() + "'");
  ASSERT_TRUE(gateway->Ready());
  wizard.Write("select 0\nclick Next\nexpect PresentationOptions 90000\nclick Exit\n");
  ASSERT_TRUE(wizard.ReadUntil("run: ended\n", 180'000)) << wizard.Output();
  std::ifstream in(log);
  const std::string logged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(logged.find("joins 'Office' on channel"), std::string::npos) << logged;
  EXPECT_NE(logged.find("WEP key of 5 bytes"), std::string::npos) << logged;
  ExpectOfficeBack();
  // The trip made the office address fixed; leaving gave the device DHCP again.
  const auto device = mock_.Device(device_);
  ASSERT_TRUE(device);
  EXPECT_EQ(device->appliedMethod, "auto");
}

TEST_F(WizardNmMockTest, AWpa2OfficeKeepsHighSpeedModeOnAndSaysWhy) {
  OnTheOffice(MockSecurity::kWpa2);
  PipedProgram wizard(environment_, {SHOWCAST_CLI_PATH, "wizard"});
  ASSERT_NO_FATAL_FAILURE(StartsWithTheCard(wizard));
  wizard.Write("expect Welcome 0\nclick UseAdHoc\nquit\n");
  ASSERT_TRUE(wizard.ReadUntil("run: ended\n", 60'000)) << wizard.Output();
  const std::string& out = wizard.Output();
  EXPECT_NE(out.find("command: click UseAdHoc\nmessage: Caution: Your network \"Office\" uses "
                     "WPA, which the KRV20 cannot join.\\nOnly High-Speed Mode is supported.\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("highspeed: off"), std::string::npos) << out;
}

TEST_F(WizardNmMockTest, AUserPolkitRefusesIsToldAndNothingChanges) {
  OnTheOffice(MockSecurity::kWep);
  PipedProgram wizard(environment_, {SHOWCAST_CLI_PATH, "wizard"});
  ASSERT_NO_FATAL_FAILURE(StartsWithTheCard(wizard));
  SearchToSelection(wizard);
  mock_.RefuseChanges(true);
  const auto gateway = StartGateway();
  ASSERT_TRUE(gateway->Ready());
  wizard.Write("select 0\nclick Next\nexpect GatewaySelection 0\nquit\n");
  ASSERT_TRUE(wizard.ReadUntil("run: ended\n", 60'000)) << wizard.Output();
  const std::string& out = wizard.Output();
  EXPECT_NE(out.find("message: Error: The wireless network cannot be changed: NetworkManager does "
                     "not allow this user to change network connections"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("expect: GatewaySelection"), std::string::npos) << out;
  mock_.RefuseChanges(false);
  ExpectOfficeBack();
}

}  // namespace
