// `showcast --restore` on a PC whose Wi-Fi a mock NetworkManager runs, on a private bus: a run
// killed on the gateway's network left the device on the join's volatile connection; the restore
// activates the office connection the journal recorded again, and the volatile one is gone. A
// connection that cannot come back is named in the restore's line.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/network_manager/nm_client.h"
#include "showcast/restore/restore_journal.h"
#include "tests/support/command_output.h"
#include "tests/support/free_port.h"
#include "tests/support/nm_mock.h"

namespace {

namespace fs = std::filesystem;
using namespace showcast;
using showcast::testing::FreeLoopbackPort;
using showcast::testing::MockSecurity;
using showcast::testing::NmMock;
using showcast::testing::RunCommand;
using showcast::testing::ToolRun;

constexpr std::uint8_t kCardMac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
constexpr const char* kRestored =
    "showcast: restored the PC's network left by a run that ended without leaving";

class NetworkManagerMockRestoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(mock_.ok()) << mock_.error();
    mock_.UseForThisProcess();
    folder_ = fs::temp_directory_path() /
              ("nm-restore-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    device_ = mock_.AddWifiDevice("wlan0", "02:00:00:00:00:01");
    mock_.AddAccessPoint(
        device_, {.ssid = "Office", .bssid = "02:00:00:00:00:0A", .security = MockSecurity::kWep});
    mock_.AddAccessPoint(device_, {.ssid = "KRV20-Room1", .bssid = "02:00:00:00:00:0B"});
    ASSERT_FALSE(
        mock_.AddConnection({"office-uuid", "Office", "Office", MockSecurity::kWep, "0123456789"})
            .empty());
    // The run got as far as the gateway's network, through NetworkManager, before it was killed.
    nm::Outcome outcome;
    std::unique_ptr<nm::Client> client = nm::Connect(outcome);
    ASSERT_TRUE(client) << nm::DescribeRefusal(outcome);
    nm::JoinSettings join;
    join.ssid = "KRV20-Room1";
    ASSERT_TRUE(client->JoinVolatile(device_, join, joinUuid_).ok());
    ASSERT_EQ(mock_.Device(device_)->activeUuid, joinUuid_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Keeps the journal of a run that found wlan0 on `startUuid` and had surveyed for a gateway.
  void WriteJournal(const std::string& startUuid) {
    app::RestoreJournal journal;
    std::memcpy(journal.mac, kCardMac, sizeof kCardMac);
    journal.chosenChannel = 11;
    journal.startConnection = join::StartConnection{startUuid, "Office", "wlan0", {}};
    std::string error;
    ASSERT_TRUE(app::JournalFile(Journal()).Write(journal, error)) << error;
  }

  std::string Journal() const { return (folder_ / "restore-journal.json").string(); }

  ToolRun Restore() const {
    // The leaving notice stays on loopback; the bus is the mock's; the single-instance lock is
    // this test's own, so a program another test runs meanwhile is not taken for a second copy.
    return RunCommand("SHOWCAST_NAMED_OBJECT_SCOPE='" + folder_.filename().string() +
                      ":' SHOWCAST_RESTORE_JOURNAL='" + Journal() +
                      "' SHOWCAST_BROADCAST=127.0.0.1 SHOWCAST_DISCOVERY_PORT=" +
                      std::to_string(FreeLoopbackPort(SOCK_DGRAM)) +
                      " SHOWCAST_BIND_PORT=0 DBUS_SYSTEM_BUS_ADDRESS='" + mock_.BusAddress() +
                      "' " SHOWCAST_PATH " --restore");
  }

  NmMock mock_;
  fs::path folder_;
  std::string device_;
  std::string joinUuid_;
};

TEST_F(NetworkManagerMockRestoreTest, TheOfficeConnectionRunsAgainAndTheJoinsIsGone) {
  WriteJournal("office-uuid");
  const ToolRun restore = Restore();
  EXPECT_EQ(restore.exitCode, 0) << restore.out;
  EXPECT_EQ(restore.out, std::string(kRestored) + "\n");
  EXPECT_EQ(mock_.Device(device_)->activeUuid, "office-uuid");
  EXPECT_FALSE(mock_.ConnectionByUuid(joinUuid_)) << "the volatile connection went with it";
  for (const auto& connection : mock_.Connections()) EXPECT_FALSE(connection.isVolatile);
  EXPECT_FALSE(fs::exists(Journal()));
}

TEST_F(NetworkManagerMockRestoreTest, AConnectionThatCannotComeBackIsNamed) {
  struct Case {
    const char* name;
    std::string startUuid;
    bool refuse;
    std::string named;
  };
  for (const Case& c :
       {Case{"deleted", "deleted-uuid", false, "NetworkManager no longer knows the connection"},
        Case{"refused", "office-uuid", true,
             "NetworkManager does not allow this user to change network "
             "connections"}}) {
    SCOPED_TRACE(c.name);
    mock_.RefuseChanges(c.refuse);
    WriteJournal(c.startUuid);
    const ToolRun restore = Restore();
    EXPECT_EQ(restore.exitCode, 0) << restore.out;
    EXPECT_NE(restore.out.find(std::string(kRestored) +
                               ", except the network connection \"Office\" on wlan0: " + c.named),
              std::string::npos)
        << restore.out;
  }
  mock_.RefuseChanges(false);
}

}  // namespace
