// Putting back a crashed run's network on a PC whose card NetworkManager runs, over an in-memory
// NetworkManager: the device goes back onto the connection the journal recorded, the join's
// volatile connection goes with it, and a connection that cannot come back is named.
#include "showcast/restore/network_restore.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/fake_nm_client.h"
#include "tests/support/free_port.h"
#include "tests/window/fake_desktop.h"

namespace showcast::app {
namespace {

using showcast::testing::FakeNetworkManager;
using showcast::testing::FakeNmClient;

constexpr nm::MacBytes kCardMac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
constexpr const char* kDevice = "/org/freedesktop/NetworkManager/Devices/3";

// A run killed on the gateway's network: wlan0 runs the join's volatile connection, and the
// journal says it ran "Office" at start.
class NetworkManagerRestoreTest : public ::testing::Test {
 protected:
  NetworkManagerRestoreTest()
      : window_({view_, tray_, timers_, busyNote_, queue_}, {}, "showcast") {
    world_.devices = {showcast::testing::ConnectedWifiDevice(kDevice, "wlan0", kCardMac, true)};
    world_.connections = {{"uuid-wlan0", "Office", "Office", false, nm::Security::kWpa, false}};
    EXPECT_FALSE(showcast::testing::JoinVolatileForTest(world_, kDevice, "KRV20-Room1").empty());

    std::memcpy(journal_.mac, kCardMac.data(), kCardMac.size());
    journal_.chosenChannel = 2;
    journal_.startConnection = join::StartConnection{"uuid-wlan0", "Office", "wlan0", {}};
    // The leaving notice goes to loopback only.
    settings_.discovery.destinationAddress = "127.0.0.1";
    settings_.discovery.destinationPort = showcast::testing::FreeLoopbackPort(SOCK_DGRAM);
    settings_.discovery.bindPort = 0;
  }

  void SetUp() override {
    // The in-memory NetworkManager stands for the one of a real PC, which no simulated PC has.
    if (const char* world = std::getenv("SHOWCAST_WORLD")) savedWorld_ = world;
    unsetenv("SHOWCAST_WORLD");
  }
  void TearDown() override {
    if (!savedWorld_.empty()) setenv("SHOWCAST_WORLD", savedWorld_.c_str(), 1);
  }

  std::string Restore() {
    ProgramHost host{window_, queue_, [] { return 1024; }, {}, [](int) {}};
    host.connectNetworkManager = [this](nm::Outcome&) {
      return std::make_unique<FakeNmClient>(world_);
    };
    return RestoreFromJournal(journal_, std::move(host), settings_);
  }

  const nm::WifiDevice& Card() const { return world_.devices[0]; }

  testing::FakeView view_;
  testing::FakeTray tray_;
  testing::FakeTimers timers_;
  testing::FakeBusyNote busyNote_;
  platform::MessageQueue queue_;
  MainWindow window_;
  FakeNetworkManager world_;
  RestoreJournal journal_;
  ProgramSettings settings_;
  std::string savedWorld_;
};

TEST_F(NetworkManagerRestoreTest, TheDeviceGoesBackOntoTheRecordedConnectionAndTheJoinsGoes) {
  EXPECT_EQ(Restore(), "");
  EXPECT_EQ(world_.calls,
            std::vector<std::string>{"activate " + std::string(kDevice) + " uuid-wlan0"});
  EXPECT_EQ(Card().activeConnectionUuid, "uuid-wlan0");
  ASSERT_EQ(world_.connections.size(), 1u);
  EXPECT_EQ(world_.connections[0].uuid, "uuid-wlan0");
}

TEST_F(NetworkManagerRestoreTest, AConnectionTheUserDeletedMeanwhileIsNamed) {
  world_.connections.erase(world_.connections.begin());
  EXPECT_EQ(Restore(),
            "the network connection \"Office\" on wlan0: NetworkManager no longer knows the "
            "connection (uuid-wlan0)");
  EXPECT_TRUE(world_.connections.empty()) << "the join's volatile connection went all the same";
  EXPECT_TRUE(Card().activeConnectionUuid.empty());
}

TEST_F(NetworkManagerRestoreTest, AnOlderJournalWithoutTheConnectionLeavesNothingOfTheJoin) {
  journal_.startConnection.reset();
  EXPECT_EQ(Restore(), "");
  EXPECT_EQ(world_.calls, std::vector<std::string>{"disconnect " + std::string(kDevice)});
  EXPECT_EQ(world_.connections.size(), 1u);
}

}  // namespace
}  // namespace showcast::app
