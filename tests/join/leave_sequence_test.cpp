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
    selection_.chosenChannel = 2;
  }

  void Leave() {
    LeaveSequence leave(
        JoinPorts{window_, adapter_.adapterPresent ? &card_ : nullptr, network_, search_}, leave_,
        adapter_, pc_, selection_);
    leave.Run();
    leave.Run();
  }

  // The log's events without the address reads, in order.
  std::vector<std::string> Steps() const {
    std::vector<std::string> steps;
    for (const auto& event : world_.log) {
      if (event.what.rfind("Address ", 0) != 0) steps.push_back(event.what);
    }
    return steps;
  }

  World world_;
  FakeCard card_{world_};
  FakeNetwork network_{world_};
  FakeSearch search_{world_};
  FakeWindow window_{world_};
  FakeLeave leave_{world_};
  AdapterState adapter_;
  PcNetwork pc_;
  GatewaySelection selection_;
};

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
  EXPECT_EQ(world_.TimesOf("SetConfig").front(), 31000);
}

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
  pc_.addressesReleased = true;
  pc_.zeroConfigWasRunning = true;
  pc_.dhcpTurnedOff = true;
  Leave();
  EXPECT_EQ(card_.getInfoCalls, 0);
  EXPECT_EQ(card_.closes, 0);
  EXPECT_EQ(Steps(), (std::vector<std::string>{"Notice", "Display", "Hide", "StartService", "Renew",
                                               "RestoreDhcp"}));
}

}  // namespace
}  // namespace showcast::join
