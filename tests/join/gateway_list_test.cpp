#include "showcast/join/gateway_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/join/join_fakes.h"
#include "tests/support/case_names.h"

namespace showcast::join {
namespace {

using testing::FakeCard;
using testing::FakeWindow;
using testing::Gateway;
using testing::Heard;
using testing::HeardMac;
using testing::kNever;
using testing::World;

using showcast::testing::CaseName;
using showcast::testing::PrintTo;

// A card and the state a survey fills, with waits that only move the virtual clock.
class SurveyTest : public ::testing::Test {
 protected:
  // Returns the number of survey entries read, not the number of matches. The wait callback adds
  // to world_.nowMs, so waiting for the link takes no real time and can be measured exactly.
  std::uint32_t Survey(CardPort* card) {
    return FilterSiteSurvey(
        card, [this](int waitMs) { world_.nowMs += waitMs; }, kSurveyModeJoin, matches_,
        selection_);
  }

  // Must be declared before card_, which is constructed from it.
  World world_;
  FakeCard card_{world_};
  SurveyMatchList matches_;
  GatewaySelection selection_;
};

struct ChannelCase {
  const char* name;
  std::vector<std::uint8_t> channels;  // one survey entry per channel heard
  int chosen;
};

class ChannelChoice : public SurveyTest, public ::testing::WithParamInterface<ChannelCase> {};

// The entry count of each channel decides, and the lowest channel wins a tie. "Office" is no
// gateway name, so these entries affect nothing but the counts.
TEST_P(ChannelChoice, IsTheLowestUnusedOrLeastUsedOfOneToTen) {
  for (std::uint8_t channel : GetParam().channels) {
    card_.survey.push_back(Heard(channel, "Office", 1));
  }
  Survey(&card_);
  EXPECT_EQ(selection_.chosenChannel, GetParam().chosen);
}

// Channels in `once` get one entry and the others from 1 to 10 get two. {8, 5} gives 18 entries
// with 5 and 8 tied at one each. The order inside `once` has no effect, because the loop runs
// upwards.
std::vector<std::uint8_t> EveryChannelTwiceBut(std::vector<std::uint8_t> once) {
  std::vector<std::uint8_t> channels;
  for (std::uint8_t channel = 1; channel <= 10; ++channel) {
    channels.push_back(channel);
    if (std::find(once.begin(), once.end(), channel) == once.end()) channels.push_back(channel);
  }
  return channels;
}

// Worked cases: with 1, 2 and 6 heard, 3 is the first channel with no entry. With {0, 15, 255, 1}
// only channel 1 is counted, which makes 2 the lowest free one. With all ten heard twice, the tie
// goes to 1.
INSTANTIATE_TEST_SUITE_P(
    Join, ChannelChoice,
    ::testing::Values(ChannelCase{"OneTwoAndSixHeard", {1, 2, 6}, 3},
                      ChannelCase{"EveryChannelHeardFourLeast", EveryChannelTwiceBut({4}), 4},
                      ChannelCase{"TieGoesToTheLowerChannel", EveryChannelTwiceBut({8, 5}), 5},
                      ChannelCase{"NothingHeard", {}, 1},
                      // Channels above 10 are counted but never chosen, even when they are free.
                      ChannelCase{"ElevenToFourteenFreeButNotChoosable", EveryChannelTwiceBut({}),
                                  1},
                      ChannelCase{"OnlyElevenToFourteenHeard", {11, 12, 13, 14}, 1},
                      // A driver's channel outside 1 to 14 is not counted anywhere.
                      ChannelCase{"ChannelsOutsideOneToFourteenIgnored", {0, 15, 255, 1}, 2}),
    CaseName);

// One survey entry and whether it should be listed as a gateway; the channel count is expected to
// be the same in every case.
struct MatchCase {
  const char* name;
  std::string ssid;
  std::uint8_t infrastructure;
  bool zeroBssid;
  bool listed;
};

class ModelWord : public SurveyTest, public ::testing::WithParamInterface<MatchCase> {};

TEST_P(ModelWord, ListsInfrastructureGatewaysAndCountsEveryChannel) {
  const MatchCase& c = GetParam();
  cardlib::SurveyEntry entry = Heard(1, c.ssid, 0x21, c.infrastructure);
  // Clears the hardware address that Heard filled in, leaving the name and mode valid, so the
  // address alone decides the case.
  if (c.zeroBssid) std::fill(std::begin(entry.bssid), std::end(entry.bssid), 0);
  card_.survey = {entry};

  // The entry is counted here even when it is not listed below.
  EXPECT_EQ(Survey(&card_), 1u);
  if (c.listed) {
    ASSERT_EQ(matches_.count, 1u);
    EXPECT_EQ(matches_.SsidOf(0), c.ssid);
    EXPECT_EQ(matches_.MacOf(0), HeardMac(0x21));
  } else {
    EXPECT_EQ(matches_.count, 0u);
  }
  // Whatever its name or mode, the entry's channel 1 counts as used.
  EXPECT_EQ(selection_.chosenChannel, 2);
}

// A name is listed when its first five characters are exactly KRV20 or MDX20, in upper case.
// "KRV2" is one character short and "MDX2x" differs at the fifth. The entry must also be in
// infrastructure mode and have a BSSID that is not all zeros.
INSTANTIATE_TEST_SUITE_P(
    Join, ModelWord,
    ::testing::Values(MatchCase{"KrvPrefixAlone", "KRV20", 1, false, true},
                      MatchCase{"MdxPrefixAlone", "MDX20", 1, false, true},
                      MatchCase{"PrefixAndMore", "KRV20-Room 4", 1, false, true},
                      MatchCase{"LowerCase", "krv20-room", 1, false, false},
                      MatchCase{"FirstFourOnly", "KRV2", 1, false, false},
                      MatchCase{"FirstFourThenOther", "MDX2x", 1, false, false},
                      MatchCase{"AdHoc", "KRV20-Room 4", 0, false, false},
                      MatchCase{"AllZeroBssid", "KRV20-Room 4", 1, true, false},
                      MatchCase{"OtherNetwork", "Office", 1, false, false}),
    CaseName);

TEST_F(SurveyTest, RowsKeepSurveyOrderAndTheSsidUpToItsLength) {
  cardlib::SurveyEntry cut = Heard(3, "KRV20-Long name", 0xB2);
  // The length field decides where the name ends, not the text behind it: seven characters of
  // "KRV20-Long name" leave "KRV20-L".
  cut.ssidLength = 7;
  card_.survey = {Heard(1, "MDX20-A", 0x0A), Heard(2, "Office", 0x0C), cut};
  Survey(&card_);
  // "Office" leaves no gap, so the third survey entry becomes row 1. The MACs are upper-case hex
  // with leading zeros kept, as in 0A.
  ASSERT_EQ(matches_.count, 2u);
  EXPECT_EQ(matches_.SsidOf(0), "MDX20-A");
  EXPECT_EQ(matches_.MacOf(0), "00E04CAB000A");
  EXPECT_EQ(matches_.SsidOf(1), "KRV20-L");
  EXPECT_EQ(matches_.MacOf(1), "00E04CAB00B2");
  // Also shows that one call surveys exactly once, with the mode it was given.
  EXPECT_EQ(card_.surveyModes, std::vector<std::uint8_t>{kSurveyModeJoin});
}

TEST_F(SurveyTest, EveryRebuildStartsFromAnEmptyList) {
  card_.survey = {Heard(1, "KRV20-A", 1), Heard(2, "KRV20-B", 2)};
  Survey(&card_);
  card_.survey = {Heard(1, "KRV20-C", 3)};
  // The second survey is shorter than the first, so a row left over from the first would show up
  // in the count.
  Survey(&card_);
  ASSERT_EQ(matches_.count, 1u);
  EXPECT_EQ(matches_.SsidOf(0), "KRV20-C");
}

// The first survey leaves one match, so the zero afterwards proves that the list is emptied even
// when there is no card to ask.
TEST_F(SurveyTest, WithoutACardLibraryNothingIsSurveyedAndNoMatchRemains) {
  card_.survey = {Heard(1, "KRV20-A", 1)};
  Survey(&card_);
  ASSERT_EQ(matches_.count, 1u);
  // The 32 returned for a null card says nothing about gateways heard; matches_.count is what
  // tells that there are none.
  EXPECT_EQ(Survey(nullptr), 32u);
  EXPECT_EQ(matches_.count, 0u);
  EXPECT_EQ(card_.surveyModes.size(), 1u);
}

// The reported count has to be limited to the 32 entries of the buffer. Trusting the 40 would read
// past its end.
TEST_F(SurveyTest, ACardClaimingMoreEntriesThanItWasGivenIsReadOnlyThatFar) {
  // A library that reports 40 entries filled into a buffer of 32.
  class Overreporting : public FakeCard {
   public:
    using FakeCard::FakeCard;
    std::int32_t GetSiteSurvey(cardlib::SurveyEntry* entries, std::uint32_t& count,
                               std::uint8_t mode) override {
      // The real fill runs first, so the 32 entries are valid and only the count is false.
      FakeCard::GetSiteSurvey(entries, count, mode);
      count = 40;
      return 1;
    }
  } card{world_};
  // Every entry is a gateway with its own address, so the match list must have room for a
  // completely full survey.
  for (std::uint8_t i = 0; i < 32; ++i) card.survey.push_back(Heard(1, "KRV20-X", i + 1));
  EXPECT_EQ(Survey(&card), 32u);
  EXPECT_EQ(matches_.count, 32u);
}

// `reads` is the expected number of link queries, which is one more than the number of waits.
struct LinkPollCase {
  const char* name;
  std::int64_t linkUpAtMs;
  std::int64_t waitedMs;
  int reads;
};

class LinkPolls : public SurveyTest, public ::testing::WithParamInterface<LinkPollCase> {};

// The link is read before the first wait and after each one. If it comes up at 1000 ms, the reads
// fall at 0, 200, 400, 600, 800 and 1000: six reads and five waits. If it never does, 24 waits
// make 4800 ms and 25 reads.
TEST_P(LinkPolls, WaitTwoHundredMillisecondsAtMostTwentyFourTimesWhileNotConnected) {
  card_.linkUpAtMs = GetParam().linkUpAtMs;
  card_.survey = {Heard(1, "KRV20-A", 1)};
  Survey(&card_);
  EXPECT_EQ(world_.nowMs, GetParam().waitedMs);
  EXPECT_EQ(card_.getInfoCalls, GetParam().reads);
  // The survey is used whether or not the link came up.
  EXPECT_EQ(matches_.count, 1u);
}

INSTANTIATE_TEST_SUITE_P(Join, LinkPolls,
                         ::testing::Values(LinkPollCase{"Connected", 0, 0, 1},
                                           LinkPollCase{"UpAfterASecond", 1000, 1000, 6},
                                           LinkPollCase{"NeverUp", kNever, 4800, 25}),
                         CaseName);

struct OwnNetworkCase {
  const char* name;
  bool officePrivate;
  bool cardOnOffice;  // the card's BSSID is the office's, not another network's
  bool connected;
  bool ownNetworkPrivate;
};

class OwnNetwork : public SurveyTest, public ::testing::WithParamInterface<OwnNetworkCase> {};

// The network the card is on is the survey entry with the card's BSSID; a gateway or another
// network that wants WEP says nothing of the card's.
TEST_P(OwnNetwork, WantsWepOnlyWhenTheNetworkTheCardIsOnDoes) {
  const OwnNetworkCase& c = GetParam();
  cardlib::SurveyEntry office = Heard(6, "Office", 0x01);
  office.privacy = c.officePrivate ? 1 : 0;
  cardlib::SurveyEntry neighbour = Heard(1, "Neighbour", 0x02);
  neighbour.privacy = 1;
  card_.survey = {neighbour, office, Heard(11, "KRV20-A", 0x03)};
  const cardlib::SurveyEntry& on = c.cardOnOffice ? office : card_.survey.back();
  std::copy(std::begin(on.bssid), std::end(on.bssid), card_.network.bssid);
  if (!c.connected) card_.linkUpAtMs = kNever;
  matches_.ownNetworkPrivate = !c.ownNetworkPrivate;

  Survey(&card_);

  EXPECT_EQ(matches_.ownNetworkPrivate, c.ownNetworkPrivate);
  EXPECT_EQ(matches_.count, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Join, OwnNetwork,
    ::testing::Values(OwnNetworkCase{"OnAnOfficeWithWep", true, true, true, true},
                      OwnNetworkCase{"OnAnOpenOffice", false, true, true, false},
                      OwnNetworkCase{"OnTheOpenGatewaysNetwork", true, false, true, false},
                      OwnNetworkCase{"NotConnected", true, true, false, false}),
    CaseName);

// The window's list over a gateway table and a survey's matches.
class GatewayListTest : public ::testing::Test {
 protected:
  // The card lives only for this call; what the tests use afterwards is in matches_ and
  // selection_. The wait callback does nothing, as no test on this fixture looks at the clock.
  void SurveyHeard(std::vector<cardlib::SurveyEntry> entries) {
    FakeCard card(world_);
    card.survey = std::move(entries);
    FilterSiteSurvey(
        &card, [](int) {}, kSurveyModeJoin, matches_, selection_);
  }

  World world_;
  FakeWindow window_{world_};
  GatewayTable table_;
  SurveyMatchList matches_;
  GatewaySelection selection_;
  // Declared last because it is built from the four objects above. It works on them directly, so a
  // test can change one of them between two calls and the list will see it.
  GatewayList list_{window_, table_, matches_, selection_};
};

TEST_F(GatewayListTest, SurveyRowsAreNumberedFromOneWithThreeBlanksBeforeTheMac) {
  SurveyHeard({Heard(1, "KRV20-A", 1), Heard(2, "MDX20 B", 2), Heard(3, "KRV20", 3)});
  // A stale index beyond the three rows, to show that the fill sets the selection itself.
  window_.selected = 5;
  list_.FillFromSurvey();
  EXPECT_EQ(window_.rows, (std::vector<std::string>{"( 1 ) KRV20-A   [ 00E04CAB0001 ]",
                                                    "( 2 ) MDX20 B   [ 00E04CAB0002 ]",
                                                    "( 3 ) KRV20   [ 00E04CAB0003 ]"}));
  // A survey fill selects the first row, whereas a table fill ends on the last. The window, the
  // table's current index and the selected MAC all have to agree on it.
  EXPECT_EQ(window_.selected, 0u);
  EXPECT_EQ(table_.CurrentIndex(), 0u);
  EXPECT_EQ(selection_.selectedGatewayMac, "00E04CAB0001");
  EXPECT_TRUE(list_.HoldsSurveyRows());
}

// `macAfter` is the selected MAC expected after the fill, which depends on the text style.
struct TableFillCase {
  const char* name;
  TableText text;
  std::vector<std::string> rows;
  std::string macAfter;
};

class TableFill : public GatewayListTest, public ::testing::WithParamInterface<TableFillCase> {};

// The two rows differ in address, port and MAC, so the checks can tell which one became the
// target.
TEST_P(TableFill, WritesEachRowAndLeavesTheLastSelectedAsTheSessionTarget) {
  table_.Append(Gateway("Board room", "10.0.0.7", "00E04C000007", 14672, true));
  table_.Append(Gateway("Hall", "10.0.0.9", "00E04C000009", 15000, false));
  // A marker no row contains: it survives the fill after a join and is replaced by the last row's
  // MAC in the other two styles.
  selection_.selectedGatewayMac = "EARLIERCHOICE";
  list_.FillFromTable(GetParam().text, "Office");

  EXPECT_EQ(window_.rows, GetParam().rows);
  EXPECT_EQ(window_.selected, 1u);
  EXPECT_EQ(table_.CurrentIndex(), 1u);
  EXPECT_EQ(selection_.gatewayAddress, "10.0.0.9");
  EXPECT_EQ(selection_.gatewayPort, 15000);
  EXPECT_EQ(selection_.selectedGatewayMac, GetParam().macAfter);
}

// After a join the MAC stands in round brackets, otherwise in square ones. Only the style with an
// adapter uses the "Office" argument, which replaces the gateway's own name and is followed by two
// blanks.
INSTANTIATE_TEST_SUITE_P(
    Join, TableFill,
    ::testing::Values(TableFillCase{"AfterJoin",
                                    TableText::kAfterJoin,
                                    {"Board room ( 00E04C000007 )", "Hall ( 00E04C000009 )"},
                                    "EARLIERCHOICE"},
                      TableFillCase{"WithoutAdapter",
                                    TableText::kWithoutAdapter,
                                    {"Board room [ 00E04C000007 ]", "Hall [ 00E04C000009 ]"},
                                    "00E04C000009"},
                      TableFillCase{"WithAdapterShowsTheCardsSsid",
                                    TableText::kWithAdapter,
                                    {"Office  [ 00E04C000007 ]", "Office  [ 00E04C000009 ]"},
                                    "00E04C000009"}),
    CaseName);

struct TablePickCase {
  const char* name;
  bool passwordRequired;
  bool passwordShown;
  std::string focus;
};

class TablePick : public GatewayListTest, public ::testing::WithParamInterface<TablePickCase> {};

// The second row has the opposite password flag, so using the wrong row's flag would fail the
// test.
TEST_P(TablePick, TakesTheRowsAddressAndShowsThePasswordFieldOnlyWhenAsked) {
  table_.Append(Gateway("First", "10.0.0.7", "00E04C000007", 14000, GetParam().passwordRequired));
  table_.Append(Gateway("Second", "10.0.0.9", "00E04C000009", 15000, !GetParam().passwordRequired));
  list_.FillFromTable(TableText::kWithoutAdapter);
  // Starts from the opposite of the expected state, so the check passes only if the pick really
  // sets it.
  window_.passwordVisible = !GetParam().passwordShown;

  // The fill left row 1 selected, so moving to row 0 is a real change and is not ignored.
  window_.selected = 0;
  list_.OnSelectionChange();
  EXPECT_EQ(table_.CurrentIndex(), 0u);
  EXPECT_EQ(selection_.gatewayAddress, "10.0.0.7");
  EXPECT_EQ(selection_.gatewayPort, 14000);
  // A single status also shows that filling the list reports nothing by itself.
  EXPECT_EQ(window_.statuses, std::vector<std::string>{"KRV found"});
  EXPECT_EQ(window_.passwordVisible, GetParam().passwordShown);
  EXPECT_EQ(window_.focus, GetParam().focus);
  EXPECT_EQ(window_.redraws, 1);
}

INSTANTIATE_TEST_SUITE_P(Join, TablePick,
                         ::testing::Values(TablePickCase{"PasswordRequired", true, true,
                                                         "password"},
                                           TablePickCase{"NoPassword", false, false, "window"}),
                         CaseName);

// With one row the fill already selects index 0, and the window still reports 0. The handler must
// then return before it touches the address, focus, status or screen.
TEST_F(GatewayListTest, PickingTheRowAlreadySelectedChangesNothing) {
  table_.Append(Gateway("First", "10.0.0.7", "00E04C000007", 14000, true));
  list_.FillFromTable(TableText::kWithoutAdapter);
  selection_.gatewayAddress = "kept";
  list_.OnSelectionChange();
  EXPECT_EQ(selection_.gatewayAddress, "kept");
  EXPECT_EQ(window_.redraws, 0);
  EXPECT_EQ(window_.focus, "");
  EXPECT_TRUE(window_.statuses.empty());
}

// A gateway from a survey has no address in its row, so the target is taken from
// assignedGatewayAddress. The MAC comes from the picked match, and the port stays as it was.
TEST_F(GatewayListTest, PickingASurveyRowAimsAtTheAddressTheGatewayWillBeGiven) {
  SurveyHeard({Heard(1, "KRV20-A", 1), Heard(2, "KRV20-B", 2)});
  list_.FillFromSurvey();
  const std::string assigned = "10.0.0.200";
  // Copied in place without resizing, so the field must already have room for the ten characters.
  std::copy(assigned.begin(), assigned.end(), selection_.assignedGatewayAddress.begin());
  selection_.gatewayPort = 14672;
  window_.passwordVisible = true;

  window_.selected = 1;
  list_.OnSelectionChange();
  EXPECT_EQ(table_.CurrentIndex(), 1u);
  EXPECT_EQ(selection_.gatewayAddress, assigned);
  EXPECT_EQ(selection_.selectedGatewayMac, "00E04CAB0002");
  EXPECT_EQ(selection_.gatewayPort, 14672);
  EXPECT_EQ(window_.focus, "window");
  // The settings call needs the password, so survey rows keep the field shown.
  EXPECT_TRUE(window_.passwordVisible);
  EXPECT_TRUE(window_.statuses.empty());
  EXPECT_EQ(window_.redraws, 1);
}

// What the last fill wrote decides how a pick is handled, not whether matches_ is empty. Here two
// matches remain, yet the pick has to read the table.
TEST_F(GatewayListTest, TableRowsAreHandledAsSuchWhileAnOlderSurveyLeftMatches) {
  SurveyHeard({Heard(1, "KRV20-A", 1), Heard(2, "KRV20-B", 2)});
  list_.FillFromSurvey();
  // Empties only the window's rows; the survey's matches stay, which is the state this test needs.
  window_.ClearGatewayList();
  table_.Append(Gateway("First", "10.0.0.7", "00E04C000007", 14000, true));
  table_.Append(Gateway("Second", "10.0.0.9", "00E04C000009", 15000, false));
  list_.FillFromTable(TableText::kAfterJoin);
  ASSERT_EQ(matches_.count, 2u);
  EXPECT_FALSE(list_.HoldsSurveyRows());

  window_.selected = 0;
  list_.OnSelectionChange();
  EXPECT_EQ(selection_.gatewayAddress, "10.0.0.7");
  EXPECT_EQ(selection_.gatewayPort, 14000);
  // Still the MAC chosen by the survey fill: neither the fill after a join nor the pick that
  // follows replaces it with the table row's 00E04C000007.
  EXPECT_EQ(selection_.selectedGatewayMac, "00E04CAB0001");
  EXPECT_EQ(window_.statuses, std::vector<std::string>{"KRV found"});
  EXPECT_TRUE(window_.passwordVisible);
}

}  // namespace
}  // namespace showcast::join
