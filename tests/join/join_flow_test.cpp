/*
 * Drives one JoinFlow through Next, Refresh and Rejoin against fakes and checks what it did to the
 * card, the address, the gateway and the window. A test first sets up the fakes, then calls
 * Flow(), which builds the flow on its first use, and most tests go through the survey list before
 * the join itself. The fakes write to one log and one virtual clock, so both the order of steps
 * and the exact waits can be asserted without real time passing. A search takes its answer by its
 * position among all the searches of the test, so answers must be lined up with the searches
 * expected. The parameterised tests run the same path over a table of cases, with a new fixture
 * for each.
 */
#include "showcast/join/join_flow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/join/join_fakes.h"
#include "tests/support/case_names.h"

namespace showcast::join {
namespace {

using testing::FakeCard;
using testing::FakeNetwork;
using testing::FakeSearch;
using testing::FakeWindow;
using testing::Gateway;
using testing::Heard;
using testing::HeardMac;
using testing::kNever;
using testing::PingRule;
using testing::SsidOf;
using testing::World;

using showcast::testing::CaseName;
using showcast::testing::PrintTo;

// Silent by default, as the fixture gives it no ping rule. Whether it answers decides the size of
// the search: with a card present, an answer gives a search of 10 runs and silence one of 3.
constexpr const char* kFactory = "192.168.1.253";
constexpr const char* kOwnAddress = "10.0.0.20";
constexpr const char* kMask = "255.255.255.0";
// Must stay equal to the first entry of FakeNetwork::freeAddresses, which is where the flow gets
// it. Change one and the expected settings calls and pings no longer match.
constexpr const char* kFreeAddress = "10.0.0.200";
// Comes out as 00E04CAB0011, the BSSID that Heard(1, "KRV20-Room1", 0x11) puts in the survey, so a
// gateway found by discovery and the one heard by the card are the same device.
const std::string kRoom1Mac = HeardMac(0x11);

// A PC on its office network with a PRISM card that hears two gateways: channels 6, 1 and 11
// are taken, so channel 2 is the one chosen for a gateway.
class JoinFlowTest : public ::testing::Test {
 protected:
  // Runs before each test body and does not build the flow, which leaves the test free to change
  // the adapter, the PC and the ports first.
  JoinFlowTest() {
    adapter_ = testing::PrismAdapter();
    // The order counts: UnreportedWep edits entry 0 as the office network, and the first gateway
    // in the list, Room1, is the row that SearchToSurveyList expects to be picked.
    card_.survey = {Heard(6, "Office", 0x01), Heard(1, "KRV20-Room1", 0x11),
                    Heard(11, "KRV20-Room2", 0x12)};
    // With linkDelayMs at 0 the link on these networks is up as soon as SetConfig is accepted. A
    // name left out here never links, and the flow then uses up all its link polls, which shifts
    // every expected time.
    card_.reachable = {"Office", "KRV20-Room1", "KRV20-Room2"};
    network_.address = {kOwnAddress, kMask};
    // A default rule answers from the first ping at any time, so the check of the PC's own address
    // after a join passes at once.
    network_.pingRules[kOwnAddress] = PingRule{};
  }

  // Builds the flow once. adapterPresent and connectionPort_ are read at that moment, so
  // WithoutAdapter() and a connectionPort_ assignment have to come before the first call, while
  // the fakes' own fields may be changed between steps.
  JoinFlow& Flow() {
    if (!flow_) {
      flow_ =
          std::make_unique<JoinFlow>(JoinPorts{window_, adapter_.adapterPresent ? &card_ : nullptr,
                                               network_, search_, connectionPort_},
                                     adapter_, pc_, JoinSettings{});
    }
    return *flow_;
  }

  // Call it before the first Flow(), which hands over a null card when adapterPresent is false.
  // The kind is cleared along with it so that the two fields agree.
  void WithoutAdapter() {
    adapter_.adapterPresent = false;
    adapter_.adapterKind = kNoAdapter;
  }

  // The first gateway found after the join, at the address the gateway was given.
  void GatewayFoundAfterJoin(const std::string& address = kFreeAddress) {
    // The empty first answer belongs to the Search step, whose list then comes from the survey.
    // The second is given to the search after the join. A test that makes an extra search in
    // between would use it up too early.
    search_.answers = {{}, {Gateway("Room 1", address, kRoom1Mac)}};
  }

  // Next on the Welcome screen: the survey lists both gateways and the first is picked.
  void SearchToSurveyList() {
    // This Next makes search 0. The assertions below end only this helper when they fail, not the
    // test that called it, so later failures in the same test may just follow from one here.
    Flow().OnNext();
    ASSERT_EQ(window_.state, 1);
    ASSERT_EQ(window_.rows.size(), 2u);
    ASSERT_EQ(window_.selected, 0u);
  }

  // Gives -1 when nothing matches, a time the clock does not show as it starts at 0 and is moved
  // on by waits, so a missing event cannot pass for one at time 0. `from` is a position in the
  // log, not a time.
  std::int64_t TimeOfFirst(const std::string& prefix, std::size_t from = 0) const {
    const std::size_t at = world_.Find(prefix, from);
    return at < world_.log.size() ? world_.log[at].atMs : -1;
  }

  // Declared ahead of the fakes because each keeps a reference to it. Members are destroyed in
  // reverse order, so the world also outlives them.
  World world_;
  FakeCard card_{world_};
  FakeNetwork network_{world_};
  FakeSearch search_{world_};
  FakeWindow window_{world_};
  // The flow writes to this as well as reading it: the card settings to put back at exit end up in
  // savedInfo and savedWepInfo, where the tests look for them.
  AdapterState adapter_;
  PcNetwork pc_;
  // Takes no part in a test until connectionPort_ is pointed at it.
  testing::FakeConnections connections_{world_};
  // Null where NetworkManager runs no device of the program's, as on the simulated PCs.
  ConnectionPort* connectionPort_ = nullptr;
  // Last member, so it is destroyed first, while the fakes it was built over still exist.
  std::unique_ptr<JoinFlow> flow_;
};

// The row shows the card's own SSID, Office, and not the gateway's name, because discovery found
// the gateway while the card was on that network.
TEST_F(JoinFlowTest, GatewayAnsweringAtTheFactoryAddressIsJoinedWithoutTouchingTheCard) {
  network_.pingRules[kFactory] = PingRule{};
  search_.answers = {{Gateway("Room 1", kFactory, kRoom1Mac, 14672, true)}};
  Flow().OnNext();
  EXPECT_EQ(search_.runs, std::vector<int>{10});
  EXPECT_EQ(window_.rows, std::vector<std::string>{"Office  [ " + kRoom1Mac + " ]"});
  EXPECT_EQ(window_.screens, std::vector<std::string>{"gateway selection"});
  EXPECT_TRUE(window_.passwordVisible);
  EXPECT_TRUE(Flow().selection().listFromDiscovery);
  EXPECT_TRUE(window_.highSpeedLocked);

  // The Search step may read the card, so the count is taken after it. The second Next must add no
  // reads, since a gateway that is already reachable needs no change of network.
  const int readsBefore = card_.getInfoCalls;
  Flow().OnNext();
  EXPECT_EQ(card_.getInfoCalls, readsBefore);
  EXPECT_TRUE(card_.setConfigCalls.empty());
  EXPECT_TRUE(card_.setWepCalls.empty());
  EXPECT_TRUE(card_.surveyModes.empty());
  EXPECT_TRUE(network_.settingsCalls.empty());
  EXPECT_EQ(window_.screens.back(), "presentation options");
  // The fake sets state 2 when it shows the presentation options, so a final 1 means the flow set
  // the state back after showing them. Without an adapter it stays at 2, as the SearchOutcome
  // cases expect.
  EXPECT_EQ(window_.state, 1);
  EXPECT_EQ(Flow().selection().gatewayAddress, kFactory);
  // Neither step waited: the factory address answered the first ping and no card setting had to
  // take effect.
  EXPECT_EQ(world_.nowMs, 0);
  EXPECT_FALSE(window_.busy);
  EXPECT_EQ(window_.busyStarts, window_.busyEnds);
}

// One row of what is reachable and what the Search step must then show. `name` becomes the test's
// name through CaseName, so it has to be unique and made of letters, digits or underscores.
struct SearchCase {
  const char* name;
  bool adapter;
  bool factoryAnswers;
  bool discovered;
  bool surveyHearsGateways;
  // The argument of the single search the step makes: 10 in the cases where the factory address
  // answers, 3 in those where it does not.
  int runs;
  std::string screen;
  int state;
  std::string firstRow;
};

class SearchOutcome : public JoinFlowTest, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(SearchOutcome, ShowsTheScreenForWhatWasFound) {
  const SearchCase& c = GetParam();
  if (!c.adapter) WithoutAdapter();
  if (c.factoryAnswers) network_.pingRules[kFactory] = PingRule{};
  if (c.discovered) search_.answers = {{Gateway("Hall", "10.0.0.9", "00E04C000009")}};
  if (!c.surveyHearsGateways) card_.survey = {Heard(6, "Office", 0x01)};
  // Starts from the not-found screen instead of the Welcome screen, which is what keeps the
  // High-Speed Mode choice unlocked further down.
  window_.state = 3;

  Flow().OnNext();
  // Comparing the whole vector also proves that there was exactly one search.
  EXPECT_EQ(search_.runs, std::vector<int>{c.runs});
  EXPECT_EQ(search_.drains, 1);
  EXPECT_EQ(window_.screens, std::vector<std::string>{c.screen});
  EXPECT_EQ(window_.state, c.state);
  // Guards the cases with no rows, where indexing the vector would be undefined, and lets an empty
  // firstRow stand for an empty list.
  EXPECT_EQ(window_.rows.empty() ? "" : window_.rows[0], c.firstRow);
  EXPECT_EQ(Flow().selection().listFromDiscovery, c.discovered);
  // The High-Speed Mode choice is fixed only by a search from the Welcome screen.
  EXPECT_FALSE(window_.highSpeedLocked);
  EXPECT_FALSE(window_.busy);
  // A wait outside BusyStart and BusyEnd would count here, so zero means the window was marked
  // busy for the whole of every wait.
  EXPECT_EQ(window_.waitsWhileIdle, 0);
}

// Discovery wins over the survey: in the second case both gateways are heard, yet the list holds
// the discovered one. Without an adapter the row carries the gateway's name, as there is no card
// SSID to show, and in the last case the survey does not help because the flow was given no card.
INSTANTIATE_TEST_SUITE_P(
    Join, SearchOutcome,
    ::testing::Values(SearchCase{"ReachableGatewayListedWithTheCardsSsid", true, true, true, true,
                                 10, "gateway selection", 1, "Office  [ 00E04C000009 ]"},
                      SearchCase{"NoFactoryAnswerSearchesThreeTimes", true, false, true, true, 3,
                                 "gateway selection", 1, "Office  [ 00E04C000009 ]"},
                      SearchCase{"SurveyListsTheGatewaysHeard", true, false, false, true, 3,
                                 "gateway selection", 1, "( 1 ) KRV20-Room1   [ 00E04CAB0011 ]"},
                      SearchCase{"NothingFoundOrHeard", true, false, false, false, 3,
                                 "gateway not found", 3, ""},
                      SearchCase{"WithoutAdapterStraightToPresentationOptions", false, true, true,
                                 true, 10, "presentation options", 2, "Hall [ 00E04C000009 ]"},
                      SearchCase{"WithoutAdapterNothingFound", false, true, false, true, 10,
                                 "gateway not found", 3, ""}),
    CaseName);

struct NoAdapterCase {
  const char* name;
  bool onWin98;
  int factoryAnswersFromPing;  // 0: never
  // Counts every ping to the factory address, the one before the renew included: 1 + 30 = 31 when
  // it stays silent.
  int pings;
  int runs;
  AddressCommand renew;
};

// Tests the Search step on a PC where the flow has no card, so all it can do to reach the gateway
// is renew the address and ping.
class SearchWithoutAdapter : public JoinFlowTest,
                             public ::testing::WithParamInterface<NoAdapterCase> {};

TEST_P(SearchWithoutAdapter, RenewsThenPingsTheFactoryAddressUpToThirtyMoreTimes) {
  const NoAdapterCase& c = GetParam();
  WithoutAdapter();
  pc_.onWin98 = c.onWin98;
  if (c.factoryAnswersFromPing > 0) {
    network_.pingRules[kFactory] = PingRule{c.factoryAnswersFromPing, 0};
  }
  Flow().OnNext();
  EXPECT_EQ(network_.commands, std::vector<AddressCommand>{c.renew});
  EXPECT_EQ(network_.PingsTo(kFactory), c.pings);
  // The pings after the renew wait one second for it, and only the first ping comes before.
  EXPECT_EQ(TimeOfFirst("Renew"), 0);
  // Read together with the count of 31, this shows that the pings after the renew follow each
  // other without a wait: the first is at 0 and the last still at 1000 ms.
  EXPECT_EQ(network_.pings.back().second, 1000);
  EXPECT_EQ(search_.runs, std::vector<int>{c.runs});
}

// With an answer from ping 6 the pinging stops there, 1 + 5, and the search has 10 runs. With no
// answer it has just 1 run, against 3 when a card is present. Windows 98 takes the command that
// renews every adapter.
INSTANTIATE_TEST_SUITE_P(Join, SearchWithoutAdapter,
                         ::testing::Values(NoAdapterCase{"NoAnswerOneSearchRun", false, 0, 31, 1,
                                                         AddressCommand::kRenew},
                                           NoAdapterCase{"NoAnswerOnWindows98", true, 0, 31, 1,
                                                         AddressCommand::kRenewAll},
                                           NoAdapterCase{"AnswerOnTheSixthPing", false, 6, 6, 10,
                                                         AddressCommand::kRenew}),
                         CaseName);

// The Atmel path leaves the office network for the survey, so the test follows the whole round
// trip: ad hoc record, survey, own settings back, and only then the list.
TEST_F(JoinFlowTest, AtmelCardSurveysFromItsOwnAdHocNetworkAndGetsItsSettingsBack) {
  adapter_.adapterKind = kAtmelAdapter;
  // A copy is needed because the fake card replaces its network with every record it accepts.
  const cardlib::NetworkRecord before = card_.network;
  Flow().OnNext();

  ASSERT_EQ(card_.setConfigCalls.size(), 2u);
  // The ad hoc record is the card's own with the SSID and infrastructure changed. The channel
  // stays the same in both directions.
  const cardlib::NetworkRecord& adHoc = card_.setConfigCalls[0];
  EXPECT_EQ(SsidOf(adHoc), "ATMELADHOC");
  EXPECT_EQ(adHoc.ssidLength, 10);
  EXPECT_EQ(adHoc.infrastructure, 0);
  EXPECT_EQ(adHoc.channel, before.channel);
  const cardlib::NetworkRecord& back = card_.setConfigCalls[1];
  EXPECT_EQ(SsidOf(back), "Office");
  EXPECT_EQ(back.infrastructure, 1);
  EXPECT_EQ(back.channel, before.channel);

  const std::size_t adHocAt = world_.Find("SetConfig ATMELADHOC");
  const std::size_t surveyAt = world_.Find("Survey on ATMELADHOC");
  const std::size_t backAt = world_.Find("SetConfig Office");
  const std::size_t listAt = world_.Find("Screen gateway selection");
  // The list must come after the way back, so that the user does not pick a gateway while the PC
  // is still off its own network.
  EXPECT_LT(adHocAt, surveyAt);
  EXPECT_LT(surveyAt, backAt);
  EXPECT_LT(backAt, listAt);
  // No link on the ad hoc network: 50 polls before the survey and 24 after it, 200 ms each.
  EXPECT_EQ(world_.log[surveyAt].atMs, 50 * 200);
  // 50 polls of 200 ms make 10000 ms and 24 more make 4800 ms, so the settings go back at 14800
  // ms.
  EXPECT_EQ(world_.log[backAt].atMs, 50 * 200 + 24 * 200);
  // Nothing is waited for after the settings went back, as the office link is up at once.
  EXPECT_EQ(world_.nowMs, 50 * 200 + 24 * 200);
  EXPECT_EQ(window_.rows.size(), 2u);
}

struct TripCase {
  const char* name;
  bool onWin98;
  bool hasAddress;
  bool configManagerOpens;
  bool madeStatic;
  // Also the address the search for a free one must start from, so it is filled in for the Windows
  // 98 case too, where nothing is made static.
  std::string staticAddress;
  // Virtual time the whole Search step takes, counted from 0.
  std::int64_t searchMs;
};

class AddressForTrip : public JoinFlowTest, public ::testing::WithParamInterface<TripCase> {};

// Without High-Speed Mode the PC comes home after the join, so the Search step fixes its address
// and looks for a free one for the gateway in advance.
TEST_P(AddressForTrip, DhcpAddressBecomesStaticOnlyOnTheNtFamily) {
  const TripCase& c = GetParam();
  window_.highSpeed = 0;
  pc_.dhcpInUse = true;
  pc_.onWin98 = c.onWin98;
  network_.configManagerOpens = c.configManagerOpens;
  if (!c.hasAddress) {
    network_.address = {"0.0.0.0", "0.0.0.0"};
    network_.lease = {"10.0.0.33", kMask};
    network_.renewDelayMs = 2500;
  }
  Flow().OnNext();

  if (c.madeStatic) {
    ASSERT_EQ(network_.staticAddresses.size(), 1u);
    // The MAC bytes of the adapter record as twelve hex digits without separators.
    EXPECT_EQ(network_.staticAddresses[0].mac, "001122334455");
    EXPECT_EQ(network_.staticAddresses[0].address, c.staticAddress);
    EXPECT_EQ(network_.staticAddresses[0].mask, kMask);
    EXPECT_FALSE(pc_.dhcpInUse);
    EXPECT_TRUE(pc_.dhcpTurnedOff);
  } else {
    EXPECT_TRUE(network_.staticAddresses.empty());
    EXPECT_TRUE(pc_.dhcpInUse);
    EXPECT_FALSE(pc_.dhcpTurnedOff);
  }
  // A PC that already has an address must not renew it.
  EXPECT_EQ(network_.commands.size(), c.hasAddress ? 0u : 1u);
  EXPECT_EQ(network_.freeAddressQueries, std::vector<std::string>{c.staticAddress});
  EXPECT_EQ(Flow().selection().AssignedGatewayAddress(), kFreeAddress);
  // The adapter is named by its MAC bytes on Windows 98 and ME, by its service name otherwise.
  const std::vector<std::uint8_t> id =
      c.onWin98
          ? std::vector<std::uint8_t>{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}
          : std::vector<std::uint8_t>{'w', 'l', 'a', 'n', '-', 'm', 'a', 'n', 'a', 'g', 'e', 'd'};
  ASSERT_FALSE(network_.statusQueries.empty());
  // The last query is compared, since one step may read the address several times.
  EXPECT_EQ(network_.statusQueries.back(), id);
  EXPECT_EQ(world_.nowMs, c.searchMs);
  EXPECT_EQ(window_.state, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Join, AddressForTrip,
    ::testing::Values(
        TripCase{"NtFamily", false, true, true, true, kOwnAddress, 0},
        TripCase{"NtFamilyWithoutAnAddressYet", false, false, true, true, "10.0.0.33", 3000},
        // The flags change as if the address were static, and the exit sequence turns DHCP on.
        TripCase{"NtFamilyConfigManagerClosed", false, true, false, true, kOwnAddress, 0},
        TripCase{"Windows98PausesAfterTheRead", true, true, true, false, kOwnAddress, 1500}),
    CaseName);

// With no lease on offer a renew changes nothing. Four renews ten seconds apart are made before
// the flow gives up, the first at once because the PC has no address to begin with.
TEST_F(JoinFlowTest, SearchStepEndsTheProgramWhenDhcpGivesNoAddress) {
  window_.highSpeed = 0;
  pc_.dhcpInUse = true;
  network_.address = {"0.0.0.0", "0.0.0.0"};
  Flow().OnNext();
  EXPECT_EQ(network_.commands.size(), 4u);
  EXPECT_EQ(world_.TimesOf("Renew"), (std::vector<std::int64_t>{0, 10000, 20000, 30000}));
  EXPECT_EQ(window_.fatalTexts,
            std::vector<std::string>{
                "Cannot obtain IP address from DHCP server!\nPlease specify the IP address "
                "manually."});
  EXPECT_TRUE(window_.screens.empty());
  EXPECT_TRUE(network_.staticAddresses.empty());
  // FailAndExit clears the busy state in the fake by itself, so the flow must not call BusyEnd
  // after it.
  EXPECT_EQ(window_.busyEnds, 0);
}

// The reference path of a High-Speed join: card to the gateway's network, settings call, answer at
// the new address, then a second search. Other tests change one condition of it at a time.
TEST_F(JoinFlowTest, HighSpeedJoinHandsTheGatewayAFreeAddressAndFindsItThere) {
  GatewayFoundAfterJoin();
  window_.password = "pass";
  SearchToSurveyList();
  // Times are taken relative to this, so the test does not depend on how long the Search step
  // took.
  const std::int64_t start = world_.nowMs;
  Flow().OnNext();

  ASSERT_EQ(card_.setConfigCalls.size(), 1u);
  const cardlib::NetworkRecord& join = card_.setConfigCalls[0];
  EXPECT_EQ(SsidOf(join), "KRV20-Room1");
  EXPECT_EQ(join.ssidLength, 11);
  EXPECT_EQ(join.infrastructure, 1);
  EXPECT_EQ(join.linkState, 11);
  // The card reported rate 3, so the 4 was put in by the flow.
  EXPECT_EQ(join.txRate, 4);
  // Still the channel of the card's own record. The gateway was heard on channel 1 and is told to
  // move to channel 2, and neither number goes into the PC's record.
  EXPECT_EQ(join.channel, 6);
  EXPECT_EQ(SsidOf(card_.network), "KRV20-Room1");

  ASSERT_EQ(network_.settingsCalls.size(), 1u);
  const GatewaySettings& call = network_.settingsCalls[0];
  EXPECT_EQ(call.gatewayMac, kRoom1Mac);
  EXPECT_EQ(call.address, kFreeAddress);
  EXPECT_EQ(call.mask, kMask);
  // Channel 2 and mode 1 packed into one number, 2 * 4 + 1 = 9. See ChannelAndMode for the other
  // mode.
  EXPECT_EQ(call.channelAndMode, 2 * 4 + 1);
  EXPECT_EQ(call.password, "pass");
  // The gateway is handed the SSID of the PC's own network, even though the card is on the
  // gateway's network when the call is made.
  EXPECT_EQ(call.ssid, "Office");
  EXPECT_TRUE(call.wepKey.empty());

  EXPECT_EQ(search_.runs, (std::vector<int>{3, 5}));
  // After a join the row has the gateway's name and its MAC in round brackets, unlike the square
  // brackets of the Search step's list.
  EXPECT_EQ(window_.rows, std::vector<std::string>{"Room 1 ( " + kRoom1Mac + " )"});
  EXPECT_EQ(window_.screens.back(), "presentation options");
  EXPECT_EQ(window_.state, 1);
  EXPECT_EQ(Flow().selection().gatewayAddress, kFreeAddress);
  // The saved settings are the PC's own, with automatic rate, to be put back at exit.
  EXPECT_EQ(SsidOf(adapter_.savedInfo), "Office");
  EXPECT_EQ(adapter_.savedInfo.txRate, 4);
  // One second after the accepted SetConfig, one second after the link: then the own address.
  EXPECT_EQ(TimeOfFirst("SetConfig"), start);
  EXPECT_EQ(TimeOfFirst(std::string("Ping ") + kOwnAddress), start + 2000);
  // The settings call, the ping and the search add no time, because the fake makes the accepted
  // address answer from the moment of the call.
  EXPECT_EQ(world_.nowMs, start + 2000);
  EXPECT_FALSE(window_.busy);
  EXPECT_EQ(window_.waitsWhileIdle, 0);
}

// The factory address gets its rule after the Search step, as if it could be reached from the
// gateway's network alone. Set earlier, it would make the first search one of 10 runs instead of
// 3.
TEST_F(JoinFlowTest, HighSpeedJoinFindsTheGatewayAtTheFactoryAddressWithoutTheSettingsCall) {
  SearchToSurveyList();
  network_.pingRules[kFactory] = PingRule{};
  // Replacing the answers does not restart the count. One search is already done, so the empty
  // entry holds its place and the next search reads the second entry.
  search_.answers = {{}, {Gateway("Room 1", kFactory, kRoom1Mac)}};
  Flow().OnNext();
  EXPECT_TRUE(network_.settingsCalls.empty());
  EXPECT_EQ(search_.runs, (std::vector<int>{3, 5}));
  EXPECT_EQ(window_.screens.back(), "presentation options");
  EXPECT_EQ(Flow().selection().gatewayAddress, kFactory);
}

struct SetConfigCase {
  const char* name;
  // One result for each SetConfig call, 0 being a refusal. The fake accepts everything once the
  // list has run out.
  std::vector<std::int32_t> results;
  bool gatewayLinkComes;
  // Times of the expected calls, counted from the Next that starts the join.
  std::vector<std::int64_t> callsAtMs;
  std::int64_t nextStepAtMs;
};

class ApplyRecord : public JoinFlowTest, public ::testing::WithParamInterface<SetConfigCase> {};

// Checks how the flow gets a record accepted by the card and how long it then waits for the link.
TEST_P(ApplyRecord, RetriesAtMostThreeTimesASecondApartThenPausesASecond) {
  const SetConfigCase& c = GetParam();
  GatewayFoundAfterJoin();
  SearchToSurveyList();
  // The fake matches results to calls by number. This works after the Search step because a PRISM
  // card gets no SetConfig there.
  card_.setConfigResults = c.results;
  if (!c.gatewayLinkComes) card_.reachable.erase("KRV20-Room1");
  const std::int64_t start = world_.nowMs;
  Flow().OnNext();

  // The prefix also matches refused calls, which are logged with " failed" at the end.
  std::vector<std::int64_t> calls = world_.TimesOf("SetConfig");
  for (std::int64_t& at : calls) at -= start;
  EXPECT_EQ(calls, c.callsAtMs);
  // What follows the join is the check of the PC's own address.
  EXPECT_EQ(TimeOfFirst(std::string("Ping ") + kOwnAddress) - start, c.nextStepAtMs);
  EXPECT_EQ(window_.screens.back(), "presentation options");
}

// For the second case: refused at 0, a second's wait, accepted at 1000, a second after that and a
// second of link, so the next step is at 3000. Three refusals use 3000 ms and the pause brings it
// to 4000. With no link it is 1000 + 5000 + 1000 = 7000.
INSTANTIATE_TEST_SUITE_P(
    Join, ApplyRecord,
    ::testing::Values(
        SetConfigCase{"AcceptedAtOnce", {1}, true, {0}, 2000},
        SetConfigCase{"AcceptedSecondTime", {0, 1}, true, {0, 1000}, 3000},
        // The card stays on the office network, linked, and the flow goes on regardless.
        SetConfigCase{"RefusedThreeTimes", {0, 0, 0}, true, {0, 1000, 2000}, 4000},
        // Twenty-five link polls of 200 ms before the second's pause.
        SetConfigCase{"LinkNeverComes", {1}, false, {0}, 1000 + 25 * 200 + 1000}),
    CaseName);

struct DhcpJoinCase {
  const char* name;
  bool onWin98;
  std::vector<AddressCommand> commands;
};

class HighSpeedWithDhcp : public JoinFlowTest,
                          public ::testing::WithParamInterface<DhcpJoinCase> {};

// The office lease is of no use on the gateway's network, so it is released before the card moves
// and a new one is taken there.
TEST_P(HighSpeedWithDhcp, ReleasesTheOfficeAddressAndTakesOneOnTheGatewaysNetwork) {
  const DhcpJoinCase& c = GetParam();
  pc_.dhcpInUse = true;
  pc_.onWin98 = c.onWin98;
  GatewayFoundAfterJoin("192.168.1.20");
  SearchToSurveyList();
  const std::int64_t start = world_.nowMs;
  network_.lease = {"192.168.1.10", kMask};
  network_.renewDelayMs = 500;
  // Windows 2000 and XP ask for a lease by themselves when the card changes networks.
  if (!c.onWin98) network_.AddressAt(start + 4000, {"192.168.1.10", kMask});
  Flow().OnNext();

  EXPECT_EQ(network_.commands, c.commands);
  // The release has to come first, while the card is still on the network whose DHCP server gave
  // the address.
  EXPECT_LT(world_.Find("Release"), world_.Find("SetConfig KRV20-Room1"));
  // A free address must be looked for around the PC's new address, as one found on the office
  // network would not fit here.
  EXPECT_EQ(network_.freeAddressQueries.back(), "192.168.1.10");
  // With a lease at hand the gateway is found by searching alone, so it is not handed an address.
  EXPECT_TRUE(network_.settingsCalls.empty());
  EXPECT_EQ(network_.PingsTo(kFactory), 1);  // only the Search step's
  EXPECT_EQ(search_.runs, (std::vector<int>{3, 5}));
  EXPECT_EQ(window_.screens.back(), "presentation options");
  EXPECT_TRUE(window_.fatalTexts.empty());
}

// On the NT family the lease turns up 4000 ms after the start, before the first renew would be
// due, so the release is the sole command. Windows 98 has to ask for it.
INSTANTIATE_TEST_SUITE_P(
    Join, HighSpeedWithDhcp,
    ::testing::Values(DhcpJoinCase{"NtFamily", false, {AddressCommand::kRelease}},
                      DhcpJoinCase{"Windows98RenewsAtOnce",
                                   true,
                                   {AddressCommand::kReleaseAll, AddressCommand::kRenewAll}}),
    CaseName);

// A stuck DHCP client must not hold up the join for good. The flow waits for the address to go,
// but only for a limited number of reads.
TEST_F(JoinFlowTest, ReleasedAddressIsReadAtMostThirtyTimesASecondApart) {
  pc_.dhcpInUse = true;
  GatewayFoundAfterJoin();
  SearchToSurveyList();
  network_.releaseDropsAddress = false;
  const std::int64_t start = world_.nowMs;
  Flow().OnNext();
  ASSERT_EQ(network_.commands.front(), AddressCommand::kRelease);
  EXPECT_EQ(TimeOfFirst("Release"), start);
  // Thirty reads with a second between each two, then the join.
  const std::size_t joinAt = world_.Find("SetConfig KRV20-Room1");
  const std::size_t releaseAt = world_.Find("Release");
  std::size_t reads = 0;
  // Counts address reads strictly between the release and the join, since the Search step and the
  // later lease check log the same text.
  for (std::size_t i = releaseAt; i < joinAt; ++i)
    reads += world_.log[i].what.rfind("Address ", 0) == 0;
  EXPECT_EQ(reads, 30u);
  // Thirty reads have 29 waits between them and none after the last, which gives 29000 ms.
  EXPECT_EQ(world_.log[joinAt].atMs - start, 29 * 1000);
  // The address the office's DHCP left is taken as the lease, and the join goes on.
  EXPECT_EQ(window_.screens.back(), "presentation options");
}

// Here the flow waits ten seconds before its first renew, because Windows may get a lease by
// itself. The Search step renews at once and makes four tries, this one makes three.
TEST_F(JoinFlowTest, JoinStepEndsTheProgramWhenDhcpGivesNoAddressRenewingEveryTenSeconds) {
  pc_.dhcpInUse = true;
  GatewayFoundAfterJoin();
  SearchToSurveyList();
  Flow().OnNext();
  EXPECT_EQ(network_.commands.front(), AddressCommand::kRelease);
  const std::vector<std::int64_t> renews = world_.TimesOf("Renew");
  ASSERT_EQ(renews.size(), 3u);
  EXPECT_EQ(renews[1] - renews[0], 10000);
  EXPECT_EQ(renews[2] - renews[1], 10000);
  // Two seconds for the accepted record and the link, then ten of waiting: the first renew is
  // 12000 ms after SetConfig, and the others at 22000 and 32000.
  EXPECT_EQ(renews[0] - TimeOfFirst("SetConfig KRV20-Room1"), 2000 + 10000);
  // The third renew is not waited for: the failure is shown at the same moment.
  EXPECT_EQ(TimeOfFirst("Fatal"), renews[2]);
  EXPECT_EQ(window_.fatalTexts, std::vector<std::string>{kDhcpFailureText});
  EXPECT_EQ(window_.screens.back(), "gateway selection");
  EXPECT_EQ(search_.runs.size(), 1u);
}

// Which of the card's four keys goes to the gateway, and how much of it.
struct WepCase {
  const char* name;
  std::uint8_t wepMode;
  std::uint8_t keyIndex;
  // The slot the flow should use for keyIndex. An index past the last slot must lead to slot 3.
  std::size_t slot;
  // Mode 1 means 5 bytes and mode 2 means 13. With WEP off the expected key is empty.
  std::size_t keyLength;
};

class WepWithoutHighSpeed : public JoinFlowTest, public ::testing::WithParamInterface<WepCase> {};

TEST_P(WepWithoutHighSpeed, GatewayGetsTheDefaultKeyWhileThePcsWepIsOffOnItsNetwork) {
  const WepCase& c = GetParam();
  window_.highSpeed = 0;
  card_.wep.wepMode = c.wepMode;
  card_.wep.keyIndex = c.keyIndex;
  for (std::size_t slot = 0; slot < cardlib::kWepKeySlots; ++slot) {
    for (std::size_t i = 0; i < cardlib::kWepKeySlotSize; ++i) {
      // Gives each slot its own bytes, so a key from the wrong slot fails the test: slot 0 starts
      // at 0x10, slot 1 at 0x20, slot 3 at 0x40.
      card_.wep.keys[slot][i] = static_cast<std::uint8_t>(0x10 * (slot + 1) + i);
    }
  }
  GatewayFoundAfterJoin();
  SearchToSurveyList();
  Flow().OnNext();

  ASSERT_EQ(network_.settingsCalls.size(), 1u);
  const GatewaySettings& call = network_.settingsCalls[0];
  const std::vector<std::uint8_t> key(card_.wep.keys[c.slot], card_.wep.keys[c.slot] + c.keyLength);
  EXPECT_EQ(call.wepKey, key);
  EXPECT_EQ(call.ssid, "Office");
  // 2 * 4 + 2 = 10. The PC is on an infrastructure network and the gateway is to join it there.
  EXPECT_EQ(call.channelAndMode, 2 * 4 + 1 + 1);

  // Off on the gateway's network, on again before the card goes home.
  ASSERT_EQ(card_.setConfigCalls.size(), 2u);
  EXPECT_EQ(SsidOf(card_.setConfigCalls[1]), "Office");
  EXPECT_EQ(card_.setConfigCalls[1].linkState, 11);
  EXPECT_EQ(card_.setConfigCalls[1].txRate, 4);
  if (c.wepMode == 0) {
    EXPECT_TRUE(card_.setWepCalls.empty());
  } else {
    ASSERT_EQ(card_.setWepCalls.size(), 2u);
    EXPECT_EQ(card_.setWepCalls[0].wepMode, 0);
    EXPECT_EQ(card_.setWepCalls[1].wepMode, c.wepMode);
    const std::size_t off = world_.Find("SetWep 0");
    const std::size_t join = world_.Find("SetConfig KRV20-Room1");
    const std::size_t settings = world_.Find("SetKRVInfo");
    // Searching from after the switch-off finds the switch-on that belongs to the way home.
    const std::size_t on = world_.Find("SetWep " + std::to_string(c.wepMode), off + 1);
    const std::size_t home = world_.Find("SetConfig Office");
    EXPECT_LT(off, join);
    EXPECT_LT(settings, on);
    EXPECT_LT(on, home);
    // The card gets half a second between its WEP settings and the record that sends it home.
    EXPECT_EQ(world_.log[home].atMs - world_.log[on].atMs, 500);
  }
  EXPECT_EQ(window_.highSpeed, 0);
  EXPECT_EQ(window_.screens.back(), "presentation options");
}

INSTANTIATE_TEST_SUITE_P(Join, WepWithoutHighSpeed,
                         ::testing::Values(WepCase{"SixtyFourBitFirstSlot", 1, 0, 0, 5},
                                           WepCase{"SixtyFourBitSecondSlot", 1, 1, 1, 5},
                                           WepCase{"HundredTwentyEightBitThirdSlot", 2, 2, 2, 13},
                                           WepCase{"KeyIndexThreeIsTheFourthSlot", 2, 3, 3, 13},
                                           WepCase{"KeyIndexOutOfRangeIsTheFourthSlot", 1, 7, 3, 5},
                                           WepCase{"WepOff", 0, 1, 1, 0}),
                         CaseName);

// In High-Speed Mode the PC stays on the gateway's open network, so WEP is switched off once and
// not back on. The settings saved beforehand are the only way to restore it at exit.
TEST_F(JoinFlowTest, HighSpeedSendsNoKeyAndLeavesThePcsWepOff) {
  card_.wep.wepMode = 2;
  card_.wep.keys[0][0] = 0xAA;
  GatewayFoundAfterJoin();
  SearchToSurveyList();
  Flow().OnNext();
  ASSERT_EQ(network_.settingsCalls.size(), 1u);
  EXPECT_TRUE(network_.settingsCalls[0].wepKey.empty());
  ASSERT_EQ(card_.setWepCalls.size(), 1u);
  EXPECT_EQ(card_.setWepCalls[0].wepMode, 0);
  EXPECT_EQ(card_.wep.wepMode, 0);
  // The WEP settings to put back at exit were read before they were switched off.
  EXPECT_EQ(adapter_.savedWepInfo.wepMode, 2);
  EXPECT_EQ(adapter_.savedWepInfo.keys[0][0], 0xAA);
}

// A card NetworkManager runs on the office's WEP network, whose library cannot report the key:
// the gateway is handed the key NetworkManager's secrets call gives, for Send's way back too.
TEST_F(JoinFlowTest, WithoutHighSpeedTheGatewayGetsTheOwnNetworksKeyFromNetworkManager) {
  connectionPort_ = &connections_;
  adapter_.wepUnreported = true;
  adapter_.startConnection = StartConnection{"office-uuid", "Office", "wlan0", OwnSecurity::kWep};
  // 13 bytes, one of the two lengths a gateway takes.
  connections_.wepKey = {'S', 'E', 'C', 'R', 'E', 'T', 'K', 'E', 'Y', '1', '2', '3', '4'};
  window_.highSpeed = 0;
  GatewayFoundAfterJoin();
  SearchToSurveyList();
  Flow().OnNext();

  ASSERT_EQ(network_.settingsCalls.size(), 1u);
  EXPECT_EQ(network_.settingsCalls[0].wepKey, connections_.wepKey);
  EXPECT_EQ(network_.settingsCalls[0].ssid, "Office");
  // The secrets are read while the card is still at home, so a refusal can stop the join before
  // anything is changed.
  EXPECT_LT(world_.Find("Secrets office-uuid"), world_.Find("SetConfig KRV20-Room1"));
  EXPECT_EQ(window_.screens.back(), "presentation options");

  card_.network = testing::Network("Office", 1, 6);
  Flow().Rejoin();
  ASSERT_EQ(network_.settingsCalls.size(), 2u);
  EXPECT_EQ(network_.settingsCalls[1].wepKey, connections_.wepKey);
  EXPECT_EQ(connections_.wepKeyReads, 1) << "read once, kept in memory";
}

// The security noted in the start connection decides: for an open network the key is left empty
// and NetworkManager is not asked for secrets.
TEST_F(JoinFlowTest, AnOpenOwnNetworkNeedsNoSecretsAndHighSpeedNeverAsks) {
  connectionPort_ = &connections_;
  adapter_.startConnection = StartConnection{"office-uuid", "Office", "wlan0", OwnSecurity::kOpen};
  window_.highSpeed = 0;
  GatewayFoundAfterJoin();
  SearchToSurveyList();
  Flow().OnNext();
  ASSERT_EQ(network_.settingsCalls.size(), 1u);
  EXPECT_TRUE(network_.settingsCalls[0].wepKey.empty());
  EXPECT_EQ(connections_.wepKeyReads, 0);
}

// One reason for NetworkManager or the own network to make the join impossible, and the words the
// user must see.
struct RefusalCase {
  const char* name;
  int highSpeed;
  OwnSecurity security;
  std::string whyNoChange;
  std::vector<std::uint8_t> wepKey;
  std::string wepKeyWhy;
  std::string message;  // a part of the one message shown
};

class RefusedJoin : public JoinFlowTest, public ::testing::WithParamInterface<RefusalCase> {};

// Whatever NetworkManager cannot do, the join says so in one message before it touches anything,
// and Next on the same screen tries again.
TEST_P(RefusedJoin, NamesTheCauseAndChangesNothing) {
  const RefusalCase& c = GetParam();
  connectionPort_ = &connections_;
  // The SSID carries an escape character on purpose. The message is expected to show it as a
  // question mark, Office?[2J, so a network's name cannot send control codes to the screen.
  adapter_.startConnection = StartConnection{"office-uuid", "Office\x1b[2J", "wlan0", c.security};
  connections_.whyNoChange = c.whyNoChange;
  connections_.wepKey = c.wepKey;
  connections_.wepKeyWhy = c.wepKeyWhy;
  // At high speed with DHCP the join would first give up the office's address.
  pc_.dhcpInUse = c.highSpeed == 1;
  // Used by the second Next: at high speed it releases the office address and needs a lease to
  // come back, or it would end in the DHCP failure.
  network_.lease = {"10.0.0.21", kMask};
  window_.highSpeed = c.highSpeed;
  GatewayFoundAfterJoin();
  SearchToSurveyList();
  const std::size_t screens = window_.screens.size();

  Flow().OnNext();
  ASSERT_EQ(window_.changeRefusals.size(), 1u);
  EXPECT_NE(window_.changeRefusals[0].find(c.message), std::string::npos)
      << window_.changeRefusals[0];
  EXPECT_EQ(window_.changeRefusals[0].find('\x1b'), std::string::npos);
  EXPECT_TRUE(card_.setConfigCalls.empty());
  EXPECT_TRUE(card_.setWepCalls.empty());
  EXPECT_TRUE(network_.commands.empty());
  EXPECT_TRUE(network_.settingsCalls.empty());
  EXPECT_TRUE(network_.staticAddresses.empty());
  EXPECT_EQ(window_.screens.size(), screens);
  EXPECT_EQ(window_.state, 1);
  EXPECT_FALSE(window_.busy);
  // The device is named by the adapter's service name, not by the interface noted in the start
  // connection, wlan0.
  EXPECT_EQ(connections_.devicesAsked.front(), "wlan-managed");

  // Removes the causes and supplies a key of 5 bytes, so the same screen can be tried again
  // without a new search.
  connections_.whyNoChange.clear();
  connections_.wepKey = {1, 2, 3, 4, 5};
  connections_.wepKeyWhy.clear();
  // WPA is a property of the own network and is not removed by the lines above, so a retry would
  // be refused again.
  if (c.security != OwnSecurity::kWpa) {
    Flow().OnNext();
    EXPECT_EQ(window_.changeRefusals.size(), 1u);
    EXPECT_EQ(window_.screens.back(), "presentation options");
  }
}

// The radio case has a valid key, which shows that the device is checked on its own account. The
// last but one has 8 bytes, a length that is neither 5 nor 13.
INSTANTIATE_TEST_SUITE_P(
    Join, RefusedJoin,
    ::testing::Values(
        RefusalCase{"NotAuthorisedAtHighSpeed",
                    1,
                    OwnSecurity::kOpen,
                    "NetworkManager does not allow this user to change network connections",
                    {},
                    "",
                    "does not allow this user"},
        RefusalCase{"RadioOffWithoutHighSpeed",
                    0,
                    OwnSecurity::kWep,
                    "Wi-Fi is switched off",
                    {1, 2, 3, 4, 5},
                    "",
                    "cannot be changed: Wi-Fi is switched off."},
        RefusalCase{"SecretsRefused",
                    0,
                    OwnSecurity::kWep,
                    "",
                    {},
                    "NetworkManager refused",
                    "key of the network \"Office?[2J\": NetworkManager refused"},
        RefusalCase{"NoKeyHeld", 0, OwnSecurity::kWep, "", {}, "", "holds no WEP key"},
        RefusalCase{"KeyOfNoLengthAGatewayTakes",
                    0,
                    OwnSecurity::kWep,
                    "",
                    {1, 2, 3, 4, 5, 6, 7, 8},
                    "",
                    "neither 5 nor 13 bytes"},
        RefusalCase{"WpaWithoutHighSpeed", 0, OwnSecurity::kWpa, "", {}, "", "uses WPA"}),
    CaseName);

// Making the address static is a change to the connection too, so without High-Speed Mode the
// refusal already comes in the Search step. The DHCP flags must stay as they were, or the exit
// would restore something that was not changed.
TEST_F(JoinFlowTest, RefusedStaticAddressEndsTheSearchStepWhereItStarted) {
  connectionPort_ = &connections_;
  connections_.whyNoChange = "NetworkManager is not running";
  window_.highSpeed = 0;
  pc_.dhcpInUse = true;
  Flow().OnNext();
  ASSERT_EQ(window_.changeRefusals.size(), 1u);
  EXPECT_NE(window_.changeRefusals[0].find("NetworkManager is not running"), std::string::npos);
  EXPECT_TRUE(network_.staticAddresses.empty());
  EXPECT_TRUE(network_.commands.empty());
  EXPECT_TRUE(pc_.dhcpInUse);
  EXPECT_FALSE(pc_.dhcpTurnedOff);
  // The state the window started with: the user is left on the Welcome screen.
  EXPECT_EQ(window_.state, 0);
  EXPECT_TRUE(window_.screens.empty());
  EXPECT_FALSE(window_.busy);
}

TEST_F(JoinFlowTest, ARejoinNetworkManagerWouldRefuseSaysWhyAndLeavesTheCardAlone) {
  connectionPort_ = &connections_;
  adapter_.startConnection = StartConnection{"office-uuid", "Office", "wlan0", OwnSecurity::kOpen};
  GatewayFoundAfterJoin();
  SearchToSurveyList();
  Flow().OnNext();
  ASSERT_EQ(window_.screens.back(), "presentation options");
  // Drops the calls of the first join, so that anything found here afterwards was done by Rejoin.
  card_.setConfigCalls.clear();
  const std::size_t settingsCalls = network_.settingsCalls.size();
  connections_.whyNoChange = "Wi-Fi is switched off";
  Flow().Rejoin();
  ASSERT_EQ(window_.changeRefusals.size(), 1u);
  EXPECT_NE(window_.changeRefusals[0].find("Wi-Fi is switched off"), std::string::npos);
  EXPECT_TRUE(card_.setConfigCalls.empty());
  EXPECT_EQ(network_.settingsCalls.size(), settingsCalls);
}

// Here NetworkManager would allow the change and only the key is missing. It is asked for before
// the address is made static, so a failure leaves the PC on DHCP.
TEST_F(JoinFlowTest, AnOwnNetworkKeyThatCannotBeReadEndsTheSearchStepBeforeTheAddressIsFixed) {
  connectionPort_ = &connections_;
  adapter_.startConnection = StartConnection{"office-uuid", "Office", "wlan0", OwnSecurity::kWep};
  connections_.wepKeyWhy = "NetworkManager refused";
  window_.highSpeed = 0;
  pc_.dhcpInUse = true;
  Flow().OnNext();
  ASSERT_EQ(window_.changeRefusals.size(), 1u);
  EXPECT_NE(window_.changeRefusals[0].find("NetworkManager refused"), std::string::npos);
  EXPECT_TRUE(network_.staticAddresses.empty());
  EXPECT_TRUE(pc_.dhcpInUse);
  EXPECT_FALSE(pc_.dhcpTurnedOff);
  EXPECT_EQ(window_.state, 0);
  EXPECT_FALSE(window_.busy);
}

struct UnreportedWepCase {
  const char* name;
  bool wepUnreported;
  bool officePrivate;
  std::vector<std::uint8_t> wepSwitches;  // the modes SetWepConfig was given, in order
  // The mode kept for the way out: 1 where the survey heard privacy on the own network and the
  // library cannot tell, otherwise what the library reported.
  std::uint8_t savedWepMode;
};

class UnreportedWep : public JoinFlowTest,
                      public ::testing::WithParamInterface<UnreportedWepCase> {};

// A library that reports WEP off whatever the card does: in High-Speed Mode the card's WEP goes
// off for the gateway's open network all the same, and whether it goes back on when the PC
// leaves is what the survey heard of the network the card was on.
TEST_P(UnreportedWep, HighSpeedSwitchesWepOffAndSavesWhatTheOwnNetworkWants) {
  const UnreportedWepCase& c = GetParam();
  adapter_.wepUnreported = c.wepUnreported;
  // Entry 0 is the office network of the fixture's survey.
  card_.survey[0].privacy = c.officePrivate ? 1 : 0;
  // Gives the card's network the BSSID of that entry, so that the survey entry can be matched to
  // the network the card is on.
  std::copy(std::begin(card_.survey[0].bssid), std::end(card_.survey[0].bssid),
            card_.network.bssid);
  GatewayFoundAfterJoin();
  SearchToSurveyList();
  Flow().OnNext();

  std::vector<std::uint8_t> switches;
  for (const auto& call : card_.setWepCalls) switches.push_back(call.wepMode);
  EXPECT_EQ(switches, c.wepSwitches);
  if (!c.wepSwitches.empty()) {
    // Compared only when a switch is expected, as Find gives the end of the log for an event that
    // is missing.
    EXPECT_LT(world_.Find("SetWep 0"), world_.Find("SetConfig KRV20"));
  }
  EXPECT_EQ(adapter_.savedWepInfo.wepMode, c.savedWepMode);
  ASSERT_EQ(network_.settingsCalls.size(), 1u);
  EXPECT_TRUE(network_.settingsCalls[0].wepKey.empty());
  EXPECT_EQ(window_.screens.back(), "presentation options");
}

// In the last case the office is private too, but the library's report of WEP off is believed, so
// nothing is switched and mode 0 is saved.
INSTANTIATE_TEST_SUITE_P(
    Join, UnreportedWep,
    ::testing::Values(UnreportedWepCase{"OfficeWithWep", true, true, {0}, 1},
                      UnreportedWepCase{"OpenOffice", true, false, {0}, 0},
                      UnreportedWepCase{"ReportedOffByALibraryThatKnows", false, true, {}, 0}),
    CaseName);

struct AlreadyOnCase {
  const char* name;
  std::string cardSsid;
  bool onGatewaysNetwork;
};

class AlreadyOnGatewayNetwork : public JoinFlowTest,
                                public ::testing::WithParamInterface<AlreadyOnCase> {};

// The card's SSID is compared as a first part of the gateway's: KRV20 begins KRV20-Room1 and
// counts as being there, Office does not.
TEST_P(AlreadyOnGatewayNetwork, SwitchesHighSpeedOnWhenTheCardsSsidStartsTheGateways) {
  const AlreadyOnCase& c = GetParam();
  window_.highSpeed = 0;
  card_.wep.wepMode = 1;
  GatewayFoundAfterJoin();
  SearchToSurveyList();
  // Moved after the Search step, so the list and the free address date from the time on the office
  // network.
  card_.network = testing::Network(c.cardSsid, 1, 1);
  card_.reachable.insert(c.cardSsid);
  const std::size_t freeSearches = network_.freeAddressQueries.size();
  Flow().OnNext();

  ASSERT_EQ(network_.settingsCalls.size(), 1u);
  EXPECT_EQ(network_.settingsCalls[0].address, kFreeAddress);
  if (c.onGatewaysNetwork) {
    EXPECT_EQ(window_.highSpeed, 1);
    EXPECT_TRUE(network_.settingsCalls[0].wepKey.empty());
    EXPECT_EQ(network_.settingsCalls[0].channelAndMode, 2 * 4 + 1);
    // The card stays on the gateway's network and the free address found before is kept.
    EXPECT_EQ(card_.setConfigCalls.size(), 1u);
    EXPECT_EQ(network_.freeAddressQueries.size(), freeSearches);
  } else {
    // The usual trip without High-Speed Mode: WEP mode 1 gives a key of 5 bytes, and the card is
    // set twice, there and back.
    EXPECT_EQ(window_.highSpeed, 0);
    EXPECT_EQ(network_.settingsCalls[0].wepKey.size(), 5u);
    EXPECT_EQ(card_.setConfigCalls.size(), 2u);
  }
  EXPECT_EQ(window_.screens.back(), "presentation options");
}

INSTANTIATE_TEST_SUITE_P(Join, AlreadyOnGatewayNetwork,
                         ::testing::Values(AlreadyOnCase{"SameSsid", "KRV20-Room1", true},
                                           AlreadyOnCase{"NoNetwork", "", true},
                                           AlreadyOnCase{"FirstPartOfTheGatewaysSsid", "KRV20",
                                                         true},
                                           AlreadyOnCase{"OfficeNetwork", "Office", false}),
                         CaseName);

struct ChannelModeCase {
  const char* name;
  int highSpeed;
  std::uint8_t pcInfrastructure;
  std::int32_t code;
};

class ChannelAndMode : public JoinFlowTest,
                       public ::testing::WithParamInterface<ChannelModeCase> {};

// The gateway is to use channel 2. Ad hoc is mode 1, giving 9, and infrastructure is mode 2,
// giving 10. High-Speed Mode means ad hoc whatever network the PC came from.
TEST_P(ChannelAndMode, IsTheChannelTimesFourPlusTheNetworkMode) {
  window_.highSpeed = GetParam().highSpeed;
  card_.network.infrastructure = GetParam().pcInfrastructure;
  GatewayFoundAfterJoin();
  SearchToSurveyList();
  Flow().OnNext();
  ASSERT_EQ(network_.settingsCalls.size(), 1u);
  EXPECT_EQ(network_.settingsCalls[0].channelAndMode, GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(Join, ChannelAndMode,
                         ::testing::Values(ChannelModeCase{"HighSpeedIsAdHoc", 1, 1, 9},
                                           ChannelModeCase{"PcOnInfrastructure", 0, 1, 10},
                                           ChannelModeCase{"PcOnAdHoc", 0, 0, 9}),
                         CaseName);

TEST_F(JoinFlowTest, WrongPasswordKeepsTheSelectionAndNextRunsTheWholeJoinAgain) {
  window_.highSpeed = 0;
  window_.password = "a-much-too-long-password";
  // The fake returns this for the settings call: 1 is accepted, -1 refuses the password and 0
  // stands for no confirmation.
  network_.setKrvResult = -1;
  GatewayFoundAfterJoin();
  SearchToSurveyList();
  Flow().OnNext();

  EXPECT_EQ(window_.passwordRefusals, 1);
  EXPECT_EQ(window_.state, 1);
  EXPECT_EQ(window_.screens, std::vector<std::string>{"gateway selection"});
  ASSERT_EQ(network_.settingsCalls.size(), 1u);
  // The password is cut to its first 13 characters before it is sent.
  EXPECT_EQ(network_.settingsCalls[0].password, "a-much-too-lo");
  // The PC went home before the refusal was shown.
  EXPECT_EQ(SsidOf(card_.network), "Office");
  EXPECT_LT(world_.Find("SetConfig Office"), world_.Find("Refused"));
  EXPECT_EQ(search_.runs.size(), 1u);

  network_.setKrvResult = 1;
  window_.password = "right";
  Flow().OnNext();
  EXPECT_EQ(window_.passwordRefusals, 1);
  ASSERT_EQ(network_.settingsCalls.size(), 2u);
  EXPECT_EQ(network_.settingsCalls[1].password, "right");
  // Two for each attempt, out and home, so the second Next repeated the whole trip. The answer
  // prepared for the search after the join is still unused, as the first attempt made no search.
  EXPECT_EQ(card_.setConfigCalls.size(), 4u);
  EXPECT_EQ(window_.screens.back(), "presentation options");
  EXPECT_EQ(window_.state, 1);
}

TEST_F(JoinFlowTest, HighSpeedRefusalWaitsTenSecondsForTheNewAddressRejoiningEveryFive) {
  network_.setKrvResult = -1;
  SearchToSurveyList();
  // The gateway's network fades right after the join.
  card_.reachable.erase("KRV20-Room1");
  Flow().OnNext();

  // One ping at once and one after each of ten waits of a second. At high speed a refusal is not
  // believed until the new address has stayed silent this long.
  EXPECT_EQ(network_.PingsTo(kFreeAddress), 11);
  const std::size_t settingsAt = world_.Find("SetKRVInfo");
  const std::int64_t firstPing = TimeOfFirst(std::string("Ping ") + kFreeAddress, settingsAt);
  EXPECT_EQ(TimeOfFirst("Refused") - firstPing, 10 * 1000);
  const std::vector<std::int64_t> joins = world_.TimesOf("SetConfig KRV20-Room1");
  ASSERT_EQ(joins.size(), 3u);
  // With the link gone, the card is given the join record again after five and after ten seconds.
  EXPECT_EQ(joins[1] - firstPing, 5000);
  EXPECT_EQ(joins[2] - firstPing, 10000);
  for (const cardlib::NetworkRecord& record : card_.setConfigCalls) {
    EXPECT_EQ(record.linkState, 11);
  }
  EXPECT_EQ(window_.passwordRefusals, 1);
  EXPECT_EQ(window_.state, 1);
}

// The settings call is refused, but the gateway answers at the address it was given, and the
// answer counts for more. The rule is added by hand because the fake adds one only for an accepted
// call.
TEST_F(JoinFlowTest, HighSpeedRefusalIsOverruledByAnAnswerAtTheNewAddress) {
  network_.setKrvResult = -1;
  network_.pingRules[kFreeAddress] = PingRule{};
  GatewayFoundAfterJoin();
  SearchToSurveyList();
  Flow().OnNext();
  EXPECT_EQ(window_.passwordRefusals, 0);
  EXPECT_EQ(window_.screens.back(), "presentation options");
}

TEST_F(JoinFlowTest, WithoutConfirmationThePcHomeLooksForTheGatewayAtItsNewAddress) {
  window_.highSpeed = 0;
  network_.setKrvResult = 0;
  // Silent twice, then answering, which makes three pings with two waits of a second, 2000 ms.
  network_.pingRules[kFreeAddress] = PingRule{3, 0};
  GatewayFoundAfterJoin();
  SearchToSurveyList();
  Flow().OnNext();
  EXPECT_EQ(network_.PingsTo(kFreeAddress), 3);
  const std::vector<std::int64_t> pings = [&] {
    std::vector<std::int64_t> times;
    for (const auto& [to, at] : network_.pings) {
      if (to == kFreeAddress) times.push_back(at);
    }
    return times;
  }();
  EXPECT_EQ(pings[2] - pings[0], 2000);
  EXPECT_EQ(search_.runs, (std::vector<int>{3, 5}));
  EXPECT_EQ(window_.screens.back(), "presentation options");
}

TEST_F(JoinFlowTest, GatewayThatNeverShowsUpEndsOnTheNotFoundScreen) {
  window_.highSpeed = 0;
  network_.setKrvResult = 0;
  SearchToSurveyList();
  Flow().OnNext();
  // The limit for a PC that has gone home: five pings, against eleven when it stays on the
  // gateway's network.
  EXPECT_EQ(network_.PingsTo(kFreeAddress), 5);
  // Without an answer the flow does not search again.
  EXPECT_EQ(search_.runs, std::vector<int>{3});
  EXPECT_EQ(window_.screens.back(), "gateway not found");
  EXPECT_EQ(window_.state, 3);
  EXPECT_FALSE(window_.busy);
}

// What the gateway does after a successful join and where Refresh must end.
struct RefreshCase {
  const char* name;
  bool listFromDiscovery;
  bool gatewayAnswers;
  bool foundAgain;
  // Size of the first search Refresh makes: 10 if the gateway answered a ping, 3 if not.
  int runs;
  std::string screen;
  int state;
};

class Refresh : public JoinFlowTest, public ::testing::WithParamInterface<RefreshCase> {};

TEST_P(Refresh, EndsOnTheScreenOfWhatItFinds) {
  const RefreshCase& c = GetParam();
  const GatewayEntry gateway = Gateway("Room 1", kFreeAddress, kRoom1Mac);
  if (c.listFromDiscovery) {
    network_.pingRules[kFactory] = PingRule{};
    search_.answers = {{gateway}};
    // The first Next lists the discovered gateway and the second chooses it. No settings call is
    // made on this path, so the gateway's address has no ping rule and a new case with an answer
    // would need one.
    Flow().OnNext();
    Flow().OnNext();
  } else {
    GatewayFoundAfterJoin();
    SearchToSurveyList();
    Flow().OnNext();
  }
  ASSERT_EQ(window_.screens.back(), "presentation options");
  // Otherwise a Search step started by Refresh would see the factory address answer and search
  // with 10 runs.
  network_.pingRules.erase(kFactory);
  if (!c.gatewayAnswers) network_.pingRules.erase(kFreeAddress);
  // Cuts or fills the list to the searches already made, so the entry added next is the answer to
  // Refresh's own search.
  search_.answers.resize(search_.runs.size());
  search_.answers.push_back(c.foundAgain ? std::vector<GatewayEntry>{gateway}
                                         : std::vector<GatewayEntry>{});
  const std::size_t searchesBefore = search_.runs.size();
  const int pingsBefore = network_.PingsTo(kFreeAddress);
  const int lampsBefore = window_.lampsHidden;
  ASSERT_EQ(Flow().selection().gatewayAddress, kFreeAddress);

  Flow().OnRefresh();
  // One ping is enough when it is answered. A silent gateway is tried three times.
  EXPECT_EQ(network_.PingsTo(kFreeAddress) - pingsBefore, c.gatewayAnswers ? 1 : 3);
  EXPECT_EQ(search_.runs.at(searchesBefore), c.runs);
  EXPECT_EQ(window_.screens.back(), c.screen);
  EXPECT_EQ(window_.state, c.state);
  EXPECT_EQ(window_.refreshHoverEnds, 1);
  EXPECT_FALSE(window_.busy);
  if (c.foundAgain) {
    EXPECT_FALSE(window_.presentingSuspended);
    EXPECT_EQ(Flow().selection().gatewayAddress, kFreeAddress);
    // The list is not refilled: the search left it empty.
    EXPECT_TRUE(window_.rows.empty());
  } else if (c.state == 1) {
    // The Search step ran again as from the Welcome screen and listed the survey.
    EXPECT_EQ(search_.runs.size(), searchesBefore + 2);
    EXPECT_EQ(window_.rows.size(), 2u);
    EXPECT_GT(window_.redraws, 0);
    // Coming from the presentation options screen, the selection layout has both lamps off.
    EXPECT_EQ(window_.lampsHidden, lampsBefore + 1);
  }
}

// A gateway that is gone leads to different ends: after a surveyed join the Search step runs
// again, after a discovered list the not-found screen is shown.
INSTANTIATE_TEST_SUITE_P(Join, Refresh,
                         ::testing::Values(RefreshCase{"FoundAgain", false, true, true, 10,
                                                       "presentation options", 1},
                                           RefreshCase{"FoundAgainWithoutAnAnswer", false, false,
                                                       true, 3, "presentation options", 1},
                                           RefreshCase{"GoneAfterASurveyedJoinSearchesAgain", false,
                                                       false, false, 3, "gateway selection", 1},
                                           RefreshCase{"GoneAfterADiscoveredList", true, false,
                                                       false, 3, "gateway not found", 3}),
                         CaseName);

}  // namespace
}  // namespace showcast::join

namespace showcast::join {
namespace {

// Send's way back after the PC left the gateway's network: the last join's record, the settings
// handed again with the same address, then a search of three runs at the gateway's address.
TEST_F(JoinFlowTest, RejoinGoesBackWithTheLastJoinsRecordAndSettings) {
  // There is nothing to go back with until a join has been made, so a caller can ask this before
  // Rejoin.
  EXPECT_FALSE(Flow().HasJoinRecord());
  GatewayFoundAfterJoin();
  window_.password = "pass";
  SearchToSurveyList();
  Flow().OnNext();
  ASSERT_TRUE(Flow().HasJoinRecord());
  // The PC went home meanwhile, with WEP on.
  card_.network = testing::Network("Office", 1, 6);
  // Set directly on the fake, so the trip home leaves no calls or log entries to be counted. Index
  // 7 points to the last slot, where the key is put.
  card_.wep.wepMode = 1;
  card_.wep.keyIndex = 7;
  std::memcpy(card_.wep.keys[3], "ABCDE", 5);
  // Answer for the third search, after those of the Search step and of the join.
  search_.answers.push_back({Gateway("Room 1", kFreeAddress, kRoom1Mac)});
  // The same texts were already logged by the first join, so the searches below start from this
  // position.
  const std::size_t before = world_.log.size();
  const std::int64_t start = world_.nowMs;
  const int socketsOpen = network_.socketsOpen;

  Flow().Rejoin();

  ASSERT_EQ(card_.setConfigCalls.size(), 2u);
  EXPECT_EQ(SsidOf(card_.setConfigCalls[1]), "KRV20-Room1");
  EXPECT_EQ(card_.setConfigCalls[1].linkState, 11);
  // WEP goes off for the gateway's network; High-Speed Mode keeps the PC there.
  ASSERT_EQ(card_.setWepCalls.size(), 1u);
  EXPECT_EQ(card_.setWepCalls[0].wepMode, 0);
  ASSERT_EQ(network_.settingsCalls.size(), 2u);
  const GatewaySettings& call = network_.settingsCalls[1];
  EXPECT_EQ(call.gatewayMac, kRoom1Mac);
  EXPECT_EQ(call.address, kFreeAddress);
  EXPECT_EQ(call.mask, kMask);
  EXPECT_EQ(call.password, "pass");
  // Rejoin sends the key the card has now, in High-Speed Mode too, whereas the first join sends
  // none there.
  EXPECT_EQ(call.wepKey, (std::vector<std::uint8_t>{'A', 'B', 'C', 'D', 'E'}));
  // Rejoin closes each socket it opens, so the count ends where it began.
  EXPECT_EQ(network_.socketsOpen, socketsOpen);
  EXPECT_EQ(search_.runs.back(), 3);
  EXPECT_EQ(search_.table.Count(), 1u);
  // The settings call follows the record after a second of link.
  EXPECT_LT(world_.Find("SetConfig KRV20-Room1", before), world_.Find("SetKRVInfo", before));
  EXPECT_GE(TimeOfFirst("SetKRVInfo", before), start + 1000);
}

// A gateway that neither confirms its settings nor answers at its address is not searched for.
TEST_F(JoinFlowTest, RejoinWithoutAnAnswerAtTheNewAddressSearchesNothing) {
  GatewayFoundAfterJoin();
  SearchToSurveyList();
  Flow().OnNext();
  const std::size_t searches = search_.runs.size();
  // No confirmation from the settings call, and the rule left by the first join's accepted call is
  // removed, so the address is silent.
  network_.setKrvResult = 0;
  network_.pingRules.erase(kFreeAddress);
  const int pingsBefore = network_.PingsTo(kFreeAddress);
  const std::size_t before = world_.log.size();
  Flow().Rejoin();
  EXPECT_EQ(search_.runs.size(), searches);
  // Up to ten waits of a second between eleven pings.
  EXPECT_EQ(network_.PingsTo(kFreeAddress) - pingsBefore, 11);
  // The clock stops at the last ping: ten waits lie between the first and the eleventh, and none
  // follows.
  EXPECT_EQ(world_.nowMs - TimeOfFirst("Ping " + std::string(kFreeAddress), before), 10'000);
}

}  // namespace
}  // namespace showcast::join
