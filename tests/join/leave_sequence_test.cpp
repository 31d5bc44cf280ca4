// Leaving, over the in-memory card, helper libraries and window: what goes back in which order,
// and what is left alone when the run never moved it.
#include "showcast/join/leave_sequence.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/join/join_fakes.h"

namespace showcast::join {
namespace {

using testing::FakeCard;
using testing::FakeNetwork;
using testing::FakeSearch;
using testing::FakeWindow;
using testing::Network;
using testing::SsidOf;
using testing::World;

// Writes each call into the shared world's log, next to the events of the card, network and window
// fakes, so one list shows the order across all of them.
class FakeLeave final : public LeavePorts {
 public:
  explicit FakeLeave(World& world) : world_(world) {}
  void SendLeavingNotice() override { world_.Note("Notice"); }
  void RestoreDisplayMode() override { world_.Note("Display"); }
  void HideMainWindow() override { world_.Note("Hide"); }
  void StartWirelessService() override { world_.Note("StartService"); }

 private:
  World& world_;
};

// A PC that joined a gateway's network in High-Speed Mode with DHCP: the card is on "KRV20-Room1"
// with WEP off, the settings found at start were the office network with WEP on.
class LeaveSequenceTest : public ::testing::Test {
 protected:
  LeaveSequenceTest() {
    adapter_ = testing::PrismAdapter();
    adapter_.savedInfo = Network("Office", 1, 6);
    adapter_.savedWepInfo.wepMode = 1;
    card_.network = Network("KRV20-Room1", 1, 2);
    card_.reachable = {"Office", "KRV20-Room1"};
    network_.address = {"192.168.1.120", "255.255.255.0"};
    pc_.dhcpInUse = true;
    // A chosen channel means the run did survey. The tests that set it to -1 stand for a run that
    // never got that far, where the card has to be left alone.
    selection_.chosenChannel = 2;
  }

  // What the first run could not put back.
  std::string Leave() {
    // Built only when a test calls Leave(), after the test has shaped the state. Without an
    // adapter the sequence gets a null card pointer, and connectionPort_ stays null unless a test
    // sets it.
    LeaveSequence leave(JoinPorts{window_, adapter_.adapterPresent ? &card_ : nullptr, network_,
                                  search_, connectionPort_},
                        leave_, adapter_, pc_, selection_);
    const std::string missed = leave.Run();
    // A second run on the same object has to report nothing. It must also log nothing, since the
    // tests compare the whole list of steps and a repeated step would show up there.
    EXPECT_EQ(leave.Run(), "");
    return missed;
  }

  // The log's events without the address reads, in order.
  std::vector<std::string> Steps() const {
    std::vector<std::string> steps;
    for (const auto& event : world_.log) {
      // rfind with start position 0 can match only at the front, so this is a prefix test. The
      // address reads are dropped because their number depends on how soon the address disappears.
      if (event.what.rfind("Address ", 0) != 0) steps.push_back(event.what);
    }
    return steps;
  }

  // Declared before the fakes because they hold a reference to it: members are built in this order
  // and destroyed in reverse.
  World world_;
  FakeCard card_{world_};
  FakeNetwork network_{world_};
  FakeSearch search_{world_};
  FakeWindow window_{world_};
  FakeLeave leave_{world_};
  AdapterState adapter_;
  PcNetwork pc_;
  GatewaySelection selection_;
  testing::FakeConnections connections_{world_};
  ConnectionPort* connectionPort_ = nullptr;
};

// The release has to come while the card is still on the gateway's network, and the renewal once
// it is home. WEP goes on before the saved network is set. DHCP is not restored, since this run
// did not turn it off.
TEST_F(LeaveSequenceTest, HighSpeedDhcpJoinReleasesOnTheGatewayNetworkThenGoesHomeAndRenews) {
  pc_.zeroConfigWasRunning = true;
  Leave();
  EXPECT_EQ(Steps(), (std::vector<std::string>{"Notice", "Display", "Hide", "Release", "SetWep 1",
                                               "SetConfig Office", "StartService", "Renew",
                                               "CloseAdapter"}));
  EXPECT_EQ(SsidOf(card_.network), "Office");
  EXPECT_TRUE(network_.dhcpRestored.empty());
  EXPECT_EQ(world_.nowMs, 500) << "the released address was gone at the first read";
}

TEST_F(LeaveSequenceTest, AnAddressThatStaysCostsThirtyOneReadsASecondApart) {
  network_.releaseDropsAddress = false;
  Leave();
  EXPECT_EQ(world_.TimesOf("Address ").size(), 31u);
  // The card is first moved at 31000 ms of the fake clock, so the wait for the address has ended
  // by then, even though the address never went.
  EXPECT_EQ(world_.TimesOf("SetConfig").front(), 31000);
}

// With the service running on XP there is no SetConfig step. The saved WEP mode is set once before
// StartService and again after Renew.
TEST_F(LeaveSequenceTest, OnXpTheServiceRestoresTheNetworkAndTheSavedWepGoesOnBeforeAndAfterIt) {
  pc_.onWinXP = true;
  pc_.zeroConfigWasRunning = true;
  Leave();
  EXPECT_EQ(Steps(),
            (std::vector<std::string>{"Notice", "Display", "Hide", "Release", "SetWep 1",
                                      "StartService", "Renew", "SetWep 1", "CloseAdapter"}));
}

// The card's own utility, not the service, keeps its networks there: leaving must put the card
// home itself, or it stays on the gateway's network.
TEST_F(LeaveSequenceTest, OnXpWithoutTheServiceRunningTheSavedSettingsGoBackAsElsewhere) {
  pc_.onWinXP = true;
  Leave();
  EXPECT_EQ(Steps(),
            (std::vector<std::string>{"Notice", "Display", "Hide", "Release", "SetWep 1",
                                      "SetConfig Office", "Renew", "SetWep 1", "CloseAdapter"}));
  EXPECT_EQ(SsidOf(card_.network), "Office");
}

// With channel -1 there is no release and no card setting, not even the two WEP writes that XP
// gets otherwise. The service start, the renewal and the closing of the adapter do not depend on
// the survey.
TEST_F(LeaveSequenceTest, WithoutASurveyTheCardIsUntouchedButTheServiceStillStarts) {
  selection_.chosenChannel = -1;
  card_.network = Network("Office", 1, 6);
  pc_.zeroConfigWasRunning = true;
  pc_.onWinXP = true;
  Leave();
  EXPECT_TRUE(card_.setConfigCalls.empty());
  EXPECT_TRUE(card_.setWepCalls.empty());
  EXPECT_EQ(Steps(), (std::vector<std::string>{"Notice", "Display", "Hide", "StartService", "Renew",
                                               "CloseAdapter"}));
}

// With dhcpInUse false neither release nor renew is run. What is left to undo is the static
// address, which dhcpTurnedOff marks, and that comes as the very last step.
TEST_F(LeaveSequenceTest, AnAddressMadeStaticGetsDhcpBackAndNoAddressCommandRuns) {
  // High-Speed Mode off on Windows 2000: the card went home during the join.
  window_.highSpeed = 0;
  pc_.dhcpInUse = false;
  pc_.dhcpTurnedOff = true;
  card_.network = Network("Office", 1, 6);
  Leave();
  EXPECT_TRUE(network_.commands.empty());
  EXPECT_TRUE(card_.setConfigCalls.empty());
  EXPECT_EQ(network_.dhcpRestored, std::vector<std::string>{"001122334455"});
  EXPECT_EQ(Steps().back(), "RestoreDhcp");
}

TEST_F(LeaveSequenceTest, SavedSettingsAreTriedThreeTimes200MsApart) {
  // Zero is the card's failing result, so every try fails, and the count of three calls shows that
  // the sequence then gives up.
  card_.setConfigResults = {0, 0, 0};
  adapter_.savedWepInfo.wepMode = 0;
  Leave();
  EXPECT_EQ(card_.setConfigCalls.size(), 3u);
  EXPECT_TRUE(card_.setWepCalls.empty()) << "the saved WEP was off";
  const auto calls = world_.TimesOf("SetConfig");
  EXPECT_EQ(calls[1] - calls[0], 200);
  EXPECT_EQ(calls[2] - calls[1], 200);
}

TEST_F(LeaveSequenceTest, WithoutACardOnlyTheAddressesAndTheServiceAreLeftToPutBack) {
  adapter_.adapterPresent = false;
  // The addresses were released earlier in the run, so the log holds a Renew without a Release
  // before it.
  pc_.addressesReleased = true;
  pc_.zeroConfigWasRunning = true;
  pc_.dhcpTurnedOff = true;
  Leave();
  EXPECT_EQ(card_.getInfoCalls, 0);
  EXPECT_EQ(card_.closes, 0);
  EXPECT_EQ(Steps(), (std::vector<std::string>{"Notice", "Display", "Hide", "StartService", "Renew",
                                               "RestoreDhcp"}));
}

// On a PC whose card NetworkManager runs, the device goes back onto the office connection last,
// whatever the card library made of the saved settings.
TEST_F(LeaveSequenceTest, AfterAJoinTheDeviceGoesBackOntoItsStartConnectionLast) {
  connectionPort_ = &connections_;
  adapter_.startConnection = StartConnection{"office-uuid", "Office", "wlan0", OwnSecurity::kWep};
  pc_.dhcpTurnedOff = true;
  // Stands for the connection the join brought up, which leaving has to replace with the one from
  // the start.
  connections_.running = "volatile-1";
  EXPECT_EQ(Leave(), "");
  EXPECT_EQ(Steps().back(), "Put back office-uuid");
  EXPECT_EQ(connections_.running, "office-uuid");
  // The device asked for comes from the card library's descriptor, not from the start connection,
  // which names wlan0.
  EXPECT_EQ(connections_.devicesAsked, std::vector<std::string>{"wlan-managed"});
}

TEST_F(LeaveSequenceTest, ADeviceThatCannotGoBackIsNamedWithWhy) {
  connectionPort_ = &connections_;
  adapter_.startConnection = StartConnection{"office-uuid", "Office", "wlan0", OwnSecurity::kOpen};
  // Clears the interface name in the descriptor, so the sequence has to fall back to the device
  // recorded in the start connection.
  std::memset(adapter_.descriptor.serviceName, 0, sizeof adapter_.descriptor.serviceName);
  connections_.putBackWhy = "NetworkManager no longer knows the connection (office-uuid)";
  // The text combines the start connection's name and device with the port's own reason, so the
  // user learns which connection is still missing.
  EXPECT_EQ(Leave(),
            "the network connection \"Office\" on wlan0: NetworkManager no longer knows the "
            "connection (office-uuid)");
  EXPECT_EQ(connections_.devicesAsked, std::vector<std::string>{"wlan0"})
      << "a card library that names no interface leaves the start connection's";
}

TEST_F(LeaveSequenceTest, WithoutASurveyTheStartConnectionIsLeftAsTheUserHasIt) {
  connectionPort_ = &connections_;
  adapter_.startConnection = StartConnection{"office-uuid", "Office", "wlan0", OwnSecurity::kOpen};
  selection_.chosenChannel = -1;
  connections_.running = "home-uuid";
  EXPECT_EQ(Leave(), "");
  // Find gives the log's size when no event matches, so this says that nothing was put back.
  EXPECT_EQ(world_.Find("Put back"), world_.log.size());
  EXPECT_EQ(connections_.running, "home-uuid");
}

// The port is still called when no start connection is known, but with none to return to. That
// takes the device off the join's connection and leaves it running nothing.
TEST_F(LeaveSequenceTest, WithoutAStartConnectionTheJoinsOwnIsLeftBehindToo) {
  connectionPort_ = &connections_;
  connections_.running = "volatile-1";
  EXPECT_EQ(Leave(), "");
  EXPECT_EQ(Steps().back(), "Put back none");
  EXPECT_EQ(connections_.running, "");
}

}  // namespace
}  // namespace showcast::join
