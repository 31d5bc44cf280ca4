// WzcCard as its callers meet it: the built library loaded by file name, its entry points bound by
// name, driving the simulated standard 802.11 card of a world written for each test.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cardlib/wlan_api.h"
#include "cardlib/wlan_records.h"
#include "platform/registry_store.h"
#include "sim/registry_layout.h"
#include "sim/standard_driver.h"
#include "sim/world_file.h"
#include "tests/sim/scripted_driver.h"
#include "tests/sim/world_env.h"
#include "tests/support/bound_entry.h"
#include "wzccard/key_cipher.h"
#include "wzccard/radio_figures.h"
#include "wzccard/wzc_clock.h"

namespace showcast::wzccard {
namespace {

using showcast::testing::BindEntry;

using cardlib::MacRecord;
using cardlib::NetworkRecord;
using cardlib::SettingsRecord;
using cardlib::SurveyEntry;
using cardlib::VersionRecord;
using cardlib::WepRecord;

// Filler byte for records handed to the library. A field that still reads 0xAB after a call was
// left alone, while a zero must have been written, which a zeroed record could not show.
constexpr std::uint8_t kSentinel = 0xAB;
// ScriptedCard repeats these six bytes as hex text in its current-address answer, so a change here
// has to be made there too.
const sim::MacAddress kCardMac{0x00, 0x02, 0x2D, 0x1A, 0x2B, 0x3C};

// Entry points as function pointers, typed by decltype from the declarations in the API header.
// The operand of decltype is not evaluated, so naming the functions here creates no link
// dependency on the library; the addresses come from SetUpTestSuite.
struct Api {
  decltype(&WLAN_Open_Adapter) open = nullptr;
  decltype(&WLAN_Close_Adapter) close = nullptr;
  decltype(&WLAN_Get_Info) getInfo = nullptr;
  decltype(&WLAN_Set_Config) setConfig = nullptr;
  decltype(&WLAN_Get_WEP_Info) getWep = nullptr;
  decltype(&WLAN_Set_WEP_Config) setWep = nullptr;
  decltype(&WLAN_Start_Site_Survey) startSurvey = nullptr;
  decltype(&WLAN_Get_Site_Survey) getSurvey = nullptr;
  decltype(&WLAN_Get_Link_Speed) linkSpeed = nullptr;
  decltype(&WLAN_Get_Version_Info) version = nullptr;
  decltype(&WLAN_Get_Mac_Info) mac = nullptr;
  decltype(&WLAN_Read_ProfileList) readList = nullptr;
  decltype(&WLAN_Write_ProfileList) writeList = nullptr;
  decltype(&WLAN_Read_Setting_From_ProfileRegistry) readProfile = nullptr;
  decltype(&WLAN_Read_Setting_From_DriverRegistry) readDriver = nullptr;
  decltype(&WLAN_Write_Setting_To_ProfileRegistry) writeProfile = nullptr;
  decltype(&WLAN_Write_Setting_To_DriverRegistry) writeDriver = nullptr;
};

// Scripted answers sit in a JSON object, whose keys are text, so an OID is looked up by its
// decimal digits.
std::string OidKey(std::uint32_t oid) {
  return std::to_string(oid);
}

// Networks built here differ in the last BSSID byte, `last`, which lets a test tell which of
// several with the same SSID was joined or listed.
sim::HeardNetwork Heard(std::string ssid, std::uint8_t last, std::uint8_t channel,
                        std::int32_t rssiDbm, bool infrastructure = true) {
  sim::HeardNetwork network;
  network.ssid = std::move(ssid);
  network.bssid = {0x00, 0x11, 0x22, 0x33, 0x44, last};
  network.channel = channel;
  network.rssi = rssiDbm;
  network.infrastructure = infrastructure;
  return network;
}

sim::NetworkAdapter StandardCard() {
  auto adapter = sim::MakeWirelessAdapter("0001", "WLAN1", "Standard Wireless", kCardMac,
                                          sim::kStandardCardKind);
  // Four different bytes, so that VersionInfoSpreadsTheDriverVersion can see where each one ends
  // up.
  adapter.card->driverVersion = 0x01020304;
  return adapter;
}

// A card whose answers are scripted, with what the library's acceptance test needs.
sim::NetworkAdapter ScriptedCard(nlohmann::json answers) {
  auto adapter = sim::MakeWirelessAdapter("0001", "WLAN1", "Scripted Wireless", kCardMac,
                                          testing::kScriptedKind);
  // Set after the caller's answers and over any address among them. A test that wants another
  // address has to change the settings of the finished adapter, as
  // MacIsAcceptedOnlyWithExactlySixBytes does.
  answers[OidKey(sim::kOid8023CurrentAddress)] = "00022D1A2B3C";
  // A configuration given by the test is kept; otherwise 64 hex digits stand for a reply of 32
  // zero bytes.
  if (!answers.contains(OidKey(sim::kOid80211Configuration))) {
    answers[OidKey(sim::kOid80211Configuration)] = std::string(64, '0');
  }
  adapter.card->settings["answers"] = std::move(answers);
  return adapter;
}

// A file that cannot be opened reads as empty text and raises no failure here.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Builds a request from a zeroed record, so fields not named here, txRate and linkState among
// them, are 0. The SSID is copied without a terminator and without a length check: it has to fit
// the record's array, and ssidLength marks its end.
NetworkRecord NetworkFor(const std::string& ssid, std::uint8_t infrastructure,
                         std::uint8_t channel) {
  NetworkRecord record{};
  record.infrastructure = infrastructure;
  record.channel = channel;
  std::memcpy(record.ssid, ssid.data(), ssid.size());
  record.ssidLength = static_cast<std::uint8_t>(ssid.size());
  return record;
}

// Returns a record with kSentinel in every byte, padding included, so two of them can be compared
// with memcmp after the same fields are set. The cast to void* tells the compiler that overwriting
// the object's raw bytes is intended.
template <typename Record>
Record Sentinel() {
  Record record;
  std::memset(static_cast<void*>(&record), kSentinel, sizeof record);
  return record;
}

// Fixture that loads the library once per suite and gives each test its own environment. The
// library stays loaded between tests, and with it whatever state it holds, so TearDown closes the
// adapter. A test first writes a world, then opens the adapter, calls through api_, and reads the
// world file or registry back to see what the calls did.
class WzcCardTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // RTLD_NOW resolves the library's symbols at load, so an unresolved one fails here rather than
    // in the middle of a test. RTLD_LOCAL keeps its symbols out of global lookup; the tests reach
    // them through the bound pointers. The derived fixtures run this again for their own suites,
    // and dlopen then returns the handle of the library already loaded.
    library_ = dlopen(SHOWCAST_WZCCARD_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
    BindEntry(library_, "WLAN_Open_Adapter", api_.open);
    BindEntry(library_, "WLAN_Close_Adapter", api_.close);
    BindEntry(library_, "WLAN_Get_Info", api_.getInfo);
    BindEntry(library_, "WLAN_Set_Config", api_.setConfig);
    BindEntry(library_, "WLAN_Get_WEP_Info", api_.getWep);
    BindEntry(library_, "WLAN_Set_WEP_Config", api_.setWep);
    BindEntry(library_, "WLAN_Start_Site_Survey", api_.startSurvey);
    BindEntry(library_, "WLAN_Get_Site_Survey", api_.getSurvey);
    BindEntry(library_, "WLAN_Get_Link_Speed", api_.linkSpeed);
    BindEntry(library_, "WLAN_Get_Version_Info", api_.version);
    BindEntry(library_, "WLAN_Get_Mac_Info", api_.mac);
    BindEntry(library_, "WLAN_Read_ProfileList", api_.readList);
    BindEntry(library_, "WLAN_Write_ProfileList", api_.writeList);
    BindEntry(library_, "WLAN_Read_Setting_From_ProfileRegistry", api_.readProfile);
    BindEntry(library_, "WLAN_Read_Setting_From_DriverRegistry", api_.readDriver);
    BindEntry(library_, "WLAN_Write_Setting_To_ProfileRegistry", api_.writeProfile);
    BindEntry(library_, "WLAN_Write_Setting_To_DriverRegistry", api_.writeDriver);
  }

  // Points the registry at the test's world folder and clears both override variables, so that
  // neither the shell nor an earlier test can shift the clock or change the card configuration id.
  void SetUp() override {
    // A fatal failure in SetUpTestSuite does not stop the suite's tests from starting. Failing
    // again here keeps the test body from running on unbound pointers.
    ASSERT_NE(library_, nullptr);
    ::setenv("SHOWCAST_REGISTRY", (testing::WorldFolder() / "registry.store").c_str(), 1);
    ::unsetenv(kClockOffsetVariable);
    ::unsetenv(kCardCfgIdVariable);
  }

  void TearDown() override {
    // The open adapter is library state and would otherwise last into the next test, which has a
    // world of its own.
    api_.close();
    ::unsetenv(kClockOffsetVariable);
    ::unsetenv(kCardCfgIdVariable);
  }

  // Writes a Windows XP world with `adapters` and `networks`.
  void Write(std::vector<sim::NetworkAdapter> adapters,
             std::vector<sim::HeardNetwork> networks = {}) {
    sim::WorldBuilder builder;
    builder.Family(sim::WindowsFamily::kWinXp).Version(5, 1);
    for (auto& adapter : adapters) builder.Adapter(std::move(adapter));
    for (auto& network : networks) builder.Network(std::move(network));
    // World(), Card() and DriverKey() load the world from this path, so they have meaning only
    // after a Write.
    worldPath_ = testing::WriteProcessWorld(builder);
  }

  // Writes a world with the standard card and opens it.
  void OpenStandard(std::vector<sim::HeardNetwork> networks = {},
                    sim::NetworkAdapter card = StandardCard()) {
    Write({std::move(card)}, std::move(networks));
    cardlib::AdapterDescriptor descriptor{};
    // The assertion leaves this helper alone, not the test that called it. The descriptor is
    // dropped, as tests that look at it call open themselves.
    ASSERT_EQ(api_.open(&descriptor), 1);
  }

  // Loads the file afresh on each call, so the result shows what the library has written so far.
  // ASSERT macros need a void function, hence EXPECT and an empty world as the fallback.
  sim::World World() const {
    std::string error;
    auto world = sim::WorldFile(worldPath_).Load(error);
    EXPECT_TRUE(world) << error;
    return world.value_or(sim::World{});
  }

  // Returns a copy, because the adapter pointer refers into the local world and dies with it. Take
  // a new copy after each library call whose effect matters; an earlier one does not change.
  sim::WirelessCard Card() const {
    auto world = World();
    const sim::NetworkAdapter* adapter = sim::WirelessAdapter(world);
    EXPECT_NE(adapter, nullptr);
    return adapter == nullptr ? sim::WirelessCard{} : *adapter->card;
  }

  // Opens the store under the same path that SetUp gives the library, so tests can both prepare
  // values for it and read what it wrote. The result is null after a failure to open.
  std::unique_ptr<platform::RegistryStore> Registry() const {
    std::string error;
    auto store =
        platform::RegistryStore::Open((testing::WorldFolder() / "registry.store").string(), error);
    EXPECT_TRUE(store) << error;
    return store;
  }

  // The first adapter's key path, as the library's profile keys start.
  std::string DriverKey() const {
    // The class key depends on the Windows family of the written world, so a world must exist
    // first. 0001 is the subkey that both card builders in these tests use.
    return std::string(platform::kHkeyLocalMachine) + "\\" + sim::NetworkClassKey(World().windows) +
           "\\0001";
  }

  static void* library_;
  static Api api_;
  std::string worldPath_;
};

void* WzcCardTest::library_ = nullptr;
Api WzcCardTest::api_;

// The wired adapter comes first in the world, so open has to pass over it to reach the card.
TEST_F(WzcCardTest, OpenDescribesTheFirstAcceptedAdapterAndStartsAScan) {
  auto wired = sim::MakeWiredAdapter("0000", "ETH0", "Wired Ethernet", {1, 2, 3, 4, 5, 6});
  auto card = StandardCard();
  card.classSubkey = "0001";
  card.auxText = "aux text";
  Write({wired, card}, {Heard("KRV20-A", 1, 36, -62)});
  auto descriptor = Sentinel<cardlib::AdapterDescriptor>();

  ASSERT_EQ(api_.open(&descriptor), 1);

  EXPECT_STREQ(descriptor.description, "Standard Wireless");
  EXPECT_STREQ(descriptor.auxText, "aux text");
  EXPECT_STREQ(descriptor.serviceName, "WLAN1");
  // Open leaves registryKey untouched: its bytes are still the filler, while the three text fields
  // around it were written.
  for (auto byte : descriptor.registryKey) ASSERT_EQ(static_cast<std::uint8_t>(byte), kSentinel);
  // The one heard network is in the card's scan results although the test asked for no survey, so
  // the scan came from open. The empty default makes an absent entry count as 0 instead of
  // throwing.
  EXPECT_EQ(Card().settings.value("scanResults", nlohmann::json::array()).size(), 1u);
}

// The key is first stripped of its description and given a DWORD, which is not enough for open.
// Adding a single text value under another name then makes the same adapter acceptable, so it is
// the type that counts and not the name.
TEST_F(WzcCardTest, OpenRefusesAnAdapterKeyWithoutATextValue) {
  Write({StandardCard()});
  auto registry = Registry();
  const std::uint8_t dword[4] = {1, 0, 0, 0};
  ASSERT_TRUE(registry->DeleteValue(DriverKey(), "DriverDesc"));
  ASSERT_TRUE(registry->SetValue(DriverKey(), "Flags", platform::kRegDword, dword));
  cardlib::AdapterDescriptor descriptor{};
  EXPECT_EQ(api_.open(&descriptor), 0);

  const char text[] = "x";
  // The length of 1 stores the letter without its terminator.
  ASSERT_TRUE(registry->SetValue(DriverKey(), "Name", platform::kRegSz,
                                 {reinterpret_cast<const std::uint8_t*>(text), 1}));
  // The refusal above is not remembered: the next open examines the key again.
  EXPECT_EQ(api_.open(&descriptor), 1);
}

TEST_F(WzcCardTest, OpenFindsNothingWithoutAStandardCard) {
  Write({sim::MakeWiredAdapter("0000", "ETH0", "Wired Ethernet", {1, 2, 3, 4, 5, 6})});
  cardlib::AdapterDescriptor descriptor{};
  EXPECT_EQ(api_.open(&descriptor), 0);
}

// Two networks share the requested name, at -75 and -48 dBm, and a third is stronger still at -30
// under another name. The name is matched first and the signal decides among the matches, so the
// BSSID ending in 2 is joined.
TEST_F(WzcCardTest, SetConfigJoinsTheStrongestMatchAndGetInfoReportsIt) {
  OpenStandard(
      {Heard("KRV20-A", 1, 36, -75), Heard("KRV20-A", 2, 36, -48), Heard("Other", 3, 6, -30)});
  auto request = NetworkFor("KRV20-A", 1, 6);

  ASSERT_EQ(api_.setConfig(&request), 1);
  // The caller's own record is rewritten: channel 6 becomes 52. The network joined is on channel
  // 36, so the requested channel did not limit the choice, and getInfo below reports the real one.
  EXPECT_EQ(request.channel, 52);
  const auto card = Card();
  EXPECT_EQ(card.association.linkState, 5);
  EXPECT_EQ(card.association.bssid[5], 2);

  auto info = Sentinel<NetworkRecord>();
  ASSERT_EQ(api_.getInfo(&info), 1);
  EXPECT_EQ(info.infrastructure, 1);
  EXPECT_EQ(info.channel, 36);
  EXPECT_EQ(info.ssidLength, 7);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(info.ssid), info.ssidLength), "KRV20-A");
  // The byte after the seven SSID characters was 0xAB before the call, so the library cleared it.
  EXPECT_EQ(info.ssid[7], 0);
  // The same code that TxRateFollowsTheLinkSpeed pairs with a link speed of 110000.
  EXPECT_EQ(info.txRate, 3);
  EXPECT_EQ(info.linkState, cardlib::kLinkConnected);
  EXPECT_EQ(info.signal, 77) << "RSSI -48 + 125";
  EXPECT_EQ(info.quality, 77);
  EXPECT_EQ(info.bssid[5], 2);
  EXPECT_EQ(info.reserved[0], kSentinel);
}

// Mode and channel as requested, then as the library should leave them in the caller's record.
struct NormaliseCase {
  std::uint8_t infrastructure;
  std::uint8_t channel;
  std::uint8_t expectedInfrastructure;
  std::uint8_t expectedChannel;
};

class SetConfigNormalises : public WzcCardTest,
                            public ::testing::WithParamInterface<NormaliseCase> {};

// The expected record is a copy of the request with two fields changed, and the whole records are
// compared, so a change to any other field fails too. No network is heard and the call's result is
// not looked at: the rewriting must happen whether or not there is anything to join.
TEST_P(SetConfigNormalises, RewritesModeAndChannelOnly) {
  OpenStandard();
  const auto& c = GetParam();
  auto request = NetworkFor("Net", c.infrastructure, c.channel);
  auto expected = request;
  expected.infrastructure = c.expectedInfrastructure;
  expected.channel = c.expectedChannel;

  api_.setConfig(&request);

  EXPECT_EQ(std::memcmp(&request, &expected, sizeof request), 0)
      << int{request.infrastructure} << " " << int{request.channel};
}

// Any mode other than 0 becomes 1, as 7 does. A channel from 36 to 64 is lowered to a multiple of
// four: 41 gives 40, 63 gives 60, while 36, 40 and 64 stay. Channels outside that range, such as
// 6, 35 and 65, become 52.
INSTANTIATE_TEST_SUITE_P(Cases, SetConfigNormalises,
                         ::testing::Values(NormaliseCase{1, 6, 1, 52}, NormaliseCase{0, 40, 0, 40},
                                           NormaliseCase{0, 41, 0, 40}, NormaliseCase{7, 63, 1, 60},
                                           NormaliseCase{1, 64, 1, 64}, NormaliseCase{1, 65, 1, 52},
                                           NormaliseCase{1, 35, 1, 52},
                                           NormaliseCase{1, 36, 1, 36}));

// The values sit at the edges of the 802.11 channel plan. Channel 14 lies 12 MHz above 13 instead
// of the usual 5, and 36 and 64 belong to the 5 GHz band, so one linear formula would not fit them
// all.
TEST_F(WzcCardTest, GetInfoReadsTheChannelOfEachBand) {
  for (std::uint8_t channel : std::array<std::uint8_t, 6>{1, 6, 13, 14, 36, 64}) {
    // Each pass writes a new world and opens again without a close between, so open must also take
    // effect while an adapter is already open.
    OpenStandard({Heard("Net", 1, channel, -58)});
    auto request = NetworkFor("Net", 1, 52);
    ASSERT_EQ(api_.setConfig(&request), 1);
    NetworkRecord info{};
    ASSERT_EQ(api_.getInfo(&info), 1);
    EXPECT_EQ(info.channel, channel);
  }
}

// At -42 dBm an infrastructure network would give a signal of -42 + 125 = 83. The 0 here therefore
// comes from the ad hoc mode and not from a weak peer.
TEST_F(WzcCardTest, GetInfoOnAnAdHocNetworkReportsNoSignal) {
  OpenStandard({Heard("Peer", 4, 11, -42, false)});
  auto request = NetworkFor("Peer", 0, 52);
  ASSERT_EQ(api_.setConfig(&request), 1);

  NetworkRecord info{};
  ASSERT_EQ(api_.getInfo(&info), 1);
  EXPECT_EQ(info.infrastructure, 0);
  EXPECT_EQ(info.linkState, cardlib::kLinkConnected);
  EXPECT_EQ(info.signal, 0);
  EXPECT_EQ(info.quality, 0);
}

TEST_F(WzcCardTest, LinkStateTurnsFromOneToSixAfterFifteenSecondsWithoutConnection) {
  OpenStandard({Heard("KRV20-A", 1, 36, -62)});
  auto request = NetworkFor("Nowhere", 1, 52);
  // No network of this name is heard, yet the call returns 1: success means that the request was
  // taken, not that the card joined. The outcome has to be read from linkState.
  ASSERT_EQ(api_.setConfig(&request), 1);

  NetworkRecord info{};
  ASSERT_EQ(api_.getInfo(&info), 1);
  EXPECT_EQ(info.linkState, 1);
  EXPECT_EQ(info.txRate, kTxRateNone);
  EXPECT_EQ(info.signal, 0);

  ::setenv(kClockOffsetVariable, "14900", 1);
  // The variable moves the library's clock by milliseconds, which spares the test a real wait.
  // Real time still runs on top of the offset, so at 14900 the calls so far may take up to about
  // 100 ms before the 15-second limit is crossed.
  ASSERT_EQ(api_.getInfo(&info), 1);
  EXPECT_EQ(info.linkState, 1);

  ::setenv(kClockOffsetVariable, "15100", 1);
  ASSERT_EQ(api_.getInfo(&info), 1);
  EXPECT_EQ(info.linkState, cardlib::kLinkNotConnected);
}

TEST_F(WzcCardTest, AConnectedLinkStaysConnectedPastFifteenSeconds) {
  OpenStandard({Heard("KRV20-A", 1, 36, -62)});
  auto request = NetworkFor("KRV20-A", 1, 52);
  ASSERT_EQ(api_.setConfig(&request), 1);
  ::setenv(kClockOffsetVariable, "60000", 1);

  // The offset of 60000 ms is four times the limit, so a timeout that ignored the connection would
  // show here.
  NetworkRecord info{};
  ASSERT_EQ(api_.getInfo(&info), 1);
  EXPECT_EQ(info.linkState, cardlib::kLinkConnected);
}

// Link speeds are in units of 100 bit/s, as NDIS reports them: 10000 is 1 Mbit/s and 110000 is 11
// Mbit/s. The four 802.11b rates map to codes 0 to 3, and 54 Mbit/s has no code. The linkSpeed
// entry point divides by 1000, so 55000 comes back as 55, in tenths of a Mbit/s.
TEST_F(WzcCardTest, TxRateFollowsTheLinkSpeed) {
  const std::pair<std::uint32_t, std::uint8_t> cases[] = {
      {10000, 0}, {20000, 1}, {55000, 2}, {110000, 3}, {540000, kTxRateNone}};
  for (const auto& [linkSpeed, txRate] : cases) {
    auto card = StandardCard();
    card.card->settings["linkSpeed"] = linkSpeed;
    OpenStandard({Heard("Net", 1, 36, -62)}, card);
    auto request = NetworkFor("Net", 1, 52);
    ASSERT_EQ(api_.setConfig(&request), 1);
    NetworkRecord info{};
    ASSERT_EQ(api_.getInfo(&info), 1);
    EXPECT_EQ(info.txRate, txRate) << linkSpeed;
    EXPECT_EQ(api_.linkSpeed(), static_cast<std::int32_t>(linkSpeed / 1000));
  }
}

// Answers are the reply's bytes in hex, least significant first. F0AD0100 is 0x0001ADF0, or
// 110064, and the division by 1000 drops the remainder to give 110. F0AD is two bytes where four
// are needed, and must not be read as a small number. A null answer leaves the OID out of the
// script.
TEST_F(WzcCardTest, LinkSpeedIsZeroWhenTheQueryFailsOrComesBackShort) {
  const std::pair<const char*, std::int32_t> cases[] = {
      {"F0AD0100", 110}, {"F0AD", 0}, {nullptr, 0}};
  for (const auto& [answer, speed] : cases) {
    nlohmann::json answers = nlohmann::json::object();
    if (answer != nullptr) answers[OidKey(sim::kOidGenLinkSpeed)] = answer;
    Write({ScriptedCard(answers)});
    cardlib::AdapterDescriptor descriptor{};
    ASSERT_EQ(api_.open(&descriptor), 1);
    EXPECT_EQ(api_.linkSpeed(), speed) << (answer != nullptr ? answer : "none");
  }
}

// The connect status OID has no answer here. Its value for connected is 0, so a reply buffer that
// was zeroed and then read without a look at the query's result would report a link. The SSID
// answer is a four-byte length of 3, then "Net" and 29 zero bytes to fill the 32-byte field.
TEST_F(WzcCardTest, AnUnansweredConnectStatusDoesNotReadAsConnected) {
  Write({ScriptedCard({{OidKey(sim::kOid80211Ssid),
                        "03000000"
                        "4E6574" +
                            std::string(58, '0')},
                       {OidKey(sim::kOid80211InfrastructureMode), "01000000"},
                       {OidKey(sim::kOid80211Rssi), "C3FFFFFF"}})});
  cardlib::AdapterDescriptor descriptor{};
  ASSERT_EQ(api_.open(&descriptor), 1);

  NetworkRecord info{};
  ASSERT_EQ(api_.getInfo(&info), 1);
  EXPECT_NE(info.linkState, cardlib::kLinkConnected);
}

// The signal is the RSSI shifted by 125, beyond 100 too; a sum below 0 is held at 0 and one above
// 255 at 255, even for a driver's figure at the very ends of the 32-bit range.
TEST_F(WzcCardTest, GetInfoSignalIsTheShiftedRssi) {
  struct Case {
    const char* rssiHex;
    std::uint8_t signal;
  };
  // The bytes are little-endian signed numbers. C4FFFFFF is -60 and gives 65, ECFFFFFF is -20 and
  // gives 105, FBFFFFFF is -5 and gives 120. 7EFFFFFF is -130, whose sum of -5 is held at 0.
  // FFFFFF7F is 2147483647, where adding 125 in 32 bits would overflow, so the sum needs a wider
  // type or a check beforehand. 00000080 is the lowest 32-bit value.
  for (const Case& c : {Case{"C4FFFFFF", 65}, Case{"ECFFFFFF", 105}, Case{"FBFFFFFF", 120},
                        Case{"7EFFFFFF", 0}, Case{"FFFFFF7F", 255}, Case{"00000080", 0}}) {
    SCOPED_TRACE(c.rssiHex);
    Write({ScriptedCard({{OidKey(sim::kOid80211Ssid),
                          "03000000"
                          "4E6574" +
                              std::string(58, '0')},
                         {OidKey(sim::kOid80211InfrastructureMode), "01000000"},
                         {OidKey(sim::kOidGenMediaConnectStatus), "00000000"},
                         {OidKey(sim::kOid80211Rssi), c.rssiHex}})});
    cardlib::AdapterDescriptor descriptor{};
    ASSERT_EQ(api_.open(&descriptor), 1);
    NetworkRecord info{};
    ASSERT_EQ(api_.getInfo(&info), 1);
    // Without a link the signal reads 0 as well, so the cases that expect 0 would prove nothing
    // unless the connection is certain.
    ASSERT_EQ(info.linkState, cardlib::kLinkConnected);
    EXPECT_EQ(info.signal, c.signal);
    EXPECT_EQ(info.quality, c.signal);
  }
}

// The card's setting runs opposite to the record's mode: wepStatus is 0 with WEP on and 1 with it
// off, as in NDIS. Mode 2 is stored just as plain "on", so the key length it stands for in a
// profile is lost here. The default of 9 makes an absent setting fail both checks.
TEST_F(WzcCardTest, WepCanOnlyBeSwitchedOnOrOff) {
  OpenStandard();
  auto wep = Sentinel<WepRecord>();
  wep.wepMode = 2;
  ASSERT_EQ(api_.setWep(&wep), 1);
  EXPECT_EQ(Card().settings.value("wepStatus", 9), 0);
  wep.wepMode = 0;
  ASSERT_EQ(api_.setWep(&wep), 1);
  EXPECT_EQ(Card().settings.value("wepStatus", 9), 1);

  auto info = Sentinel<WepRecord>();
  // Starts at 1 so that the 0 expected below has to come from the card. The comparison of whole
  // records shows that getWep changes the mode and leaves the key fields as they were.
  info.wepMode = 1;
  api_.getWep(&info);
  auto expected = Sentinel<WepRecord>();
  expected.wepMode = 0;
  EXPECT_EQ(std::memcmp(&info, &expected, sizeof info), 0);
}

// The library only switches WEP; the key is the one the driver holds. A privacy network takes the
// card only with WEP on, and passes frames only when the driver's key is the network's.
TEST_F(WzcCardTest, WepKeyDecidesWhetherFramesPassOnAPrivacyNetwork) {
  struct Case {
    const char* name;
    const char* driverKeyHex;
    bool framesPass;
  };
  for (const Case& c :
       {Case{"the network's key", "0102030405", true}, Case{"another key", "0102030406", false}}) {
    SCOPED_TRACE(c.name);
    auto locked = Heard("LOCKED", 7, 36, -60);
    locked.privacy = true;
    locked.wepKey = {0x01, 0x02, 0x03, 0x04, 0x05};
    auto card = StandardCard();
    card.card->settings["wepKeyHex"] = c.driverKeyHex;
    OpenStandard({locked}, card);
    auto request = NetworkFor("LOCKED", 1, 52);
    // Being refused by the network is not a failure of the call; it shows in the association
    // checked next.
    ASSERT_EQ(api_.setConfig(&request), 1);
    EXPECT_EQ(Card().association.linkState, 6) << "WEP off: the network refuses the card";

    auto wep = Sentinel<WepRecord>();
    wep.wepMode = 1;
    ASSERT_EQ(api_.setWep(&wep), 1);
    // The join is asked for again now that WEP is on, since the first attempt was refused.
    ASSERT_EQ(api_.setConfig(&request), 1);
    EXPECT_EQ(Card().association.linkState, 5);
    EXPECT_EQ(Card().association.framesPass, c.framesPass);
    NetworkRecord info{};
    ASSERT_EQ(api_.getInfo(&info), 1);
    // The link counts as connected with either key. A wrong key shows only in framesPass, which
    // the library's record does not carry.
    EXPECT_EQ(info.linkState, cardlib::kLinkConnected);

    wep.wepMode = 0;
    ASSERT_EQ(api_.setWep(&wep), 1);
    // No new setConfig is needed for this: the card loses the association through the WEP change
    // itself.
    EXPECT_EQ(Card().association.linkState, 6) << "WEP switched off leaves the network";
  }
}

// Forty networks plus the one to join exceed the capacity of 32. Signals rise by 2 dB per network
// from -100, so entry 31 stands at -100 + 62 = -38.
TEST_F(WzcCardTest, FreshSurveyFillsAtMostTheCapacity) {
  std::vector<sim::HeardNetwork> networks;
  for (std::uint8_t i = 0; i < 40; ++i) {
    networks.push_back(
        Heard("Net" + std::to_string(i), i, static_cast<std::uint8_t>(1 + i % 13), -100 + 2 * i));
  }
  networks[0].privacy = true;
  networks[0].beaconInterval = 200;
  networks[0].infrastructure = false;
  networks.push_back(Heard("KRV20-Home", 99, 36, -62));
  OpenStandard(networks);
  // A fresh survey needs a link, as SurveyWithoutALinkFailsAtOnce shows, so the card joins a
  // network first. That network is last in the list and falls outside the 32 entries delivered.
  auto request = NetworkFor("KRV20-Home", 1, 52);
  ASSERT_EQ(api_.setConfig(&request), 1);

  // One entry more than the capacity passed in; the last stays at the filler if the library keeps
  // to the limit.
  std::array<SurveyEntry, 33> entries;
  std::memset(static_cast<void*>(entries.data()), kSentinel, sizeof entries);
  // Goes in as the capacity of the array and comes back as the number of entries filled.
  std::uint32_t count = 32;
  ASSERT_EQ(api_.getSurvey(entries.data(), &count, 1), 1);

  EXPECT_EQ(count, 32u);
  EXPECT_EQ(entries[32].channel, kSentinel);
  const SurveyEntry& first = entries[0];
  EXPECT_EQ(first.channel, 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(first.ssid), first.ssidLength), "Net0");
  EXPECT_EQ(first.ssid[4], 0);
  EXPECT_EQ(first.bssid[5], 0);
  // A survey shifts the RSSI by 95, whereas getInfo shifts it by 125, so the same network shows
  // different figures in the two records.
  EXPECT_EQ(first.signal, 0) << "RSSI -100 + 95 is held at 0";
  EXPECT_EQ(first.privacy, 1);
  EXPECT_EQ(first.reserved, 0);
  EXPECT_EQ(first.beaconInterval.Get(), 200u);
  EXPECT_EQ(first.infrastructure, 0);
  EXPECT_EQ(entries[31].signal, 57) << "RSSI -38 + 95";
  EXPECT_EQ(entries[31].infrastructure, 1);
}

// With a last argument of 0 the survey is answered from the scan that open started, and no link is
// needed. Entries keep the order in which the world lists the networks, so the fifth has a BSSID
// ending in 4, and the sixth slot is a guard beyond the capacity of 5.
TEST_F(WzcCardTest, SurveyFromTheLastScanKeepsToASmallCapacity) {
  std::vector<sim::HeardNetwork> networks;
  for (std::uint8_t i = 0; i < 8; ++i)
    networks.push_back(Heard("Net" + std::to_string(i), i, 6, -58));
  OpenStandard(networks);

  std::array<SurveyEntry, 6> entries;
  std::memset(static_cast<void*>(entries.data()), kSentinel, sizeof entries);
  std::uint32_t count = 5;
  ASSERT_EQ(api_.getSurvey(entries.data(), &count, 0), 1);
  EXPECT_EQ(count, 5u);
  EXPECT_EQ(entries[4].bssid[5], 4);
  EXPECT_EQ(entries[5].channel, kSentinel);
}

// The scan made by open has already heard this network, but a fresh survey does not fall back on
// it. The count is set to 0 on failure, so a caller that looks only at the count finds no entries.
TEST_F(WzcCardTest, SurveyWithoutALinkFailsAtOnce) {
  OpenStandard({Heard("Net", 1, 6, -58)});
  std::array<SurveyEntry, 32> entries{};
  std::uint32_t count = 32;
  EXPECT_EQ(api_.getSurvey(entries.data(), &count, 1), 0);
  EXPECT_EQ(count, 0u);
}

// Here the limit is the library's own buffer and not the caller's capacity. Eight networks for
// five slots are cut to fit, but 120 overrun the buffer, and the whole call fails instead of
// delivering the first 32.
TEST_F(WzcCardTest, SurveyOfMoreNetworksThanTheBufferHoldsFailsCleanly) {
  std::vector<sim::HeardNetwork> networks;
  for (int i = 0; i < 120; ++i) {
    networks.push_back(Heard("Net" + std::to_string(i), static_cast<std::uint8_t>(i), 6, -58));
  }
  OpenStandard(networks);
  std::array<SurveyEntry, 32> entries{};
  std::uint32_t count = 32;
  EXPECT_EQ(api_.getSurvey(entries.data(), &count, 0), 0);
  EXPECT_EQ(count, 0u);
}

TEST_F(WzcCardTest, MacIsAcceptedOnlyWithExactlySixBytes) {
  Write({ScriptedCard({})});
  cardlib::AdapterDescriptor descriptor{};
  ASSERT_EQ(api_.open(&descriptor), 1);
  auto mac = Sentinel<MacRecord>();
  ASSERT_EQ(api_.mac(&mac), 1);
  EXPECT_EQ(mac.mac[0], 0x00);
  EXPECT_EQ(mac.mac[5], 0x3C);
  // The identity bytes of the record are not filled by this call.
  for (auto byte : mac.identity) EXPECT_EQ(byte, kSentinel);

  for (const char* answer : {"00022D1A", "00022D1A2B3C4D5E"}) {
    auto adapter = ScriptedCard({});
    // Replaced after ScriptedCard returns, because that function puts in its own address. The two
    // answers are four and eight bytes long, one too short and one too long.
    adapter.card->settings["answers"][OidKey(sim::kOid8023CurrentAddress)] = answer;
    // The adapter is still open from above; the new world is swapped in beneath it, and the next
    // query is answered from there.
    Write({adapter});
    EXPECT_EQ(api_.mac(&mac), 0) << answer;
  }
}

// The version 0x01020304 is split over two fields: its top byte, 1, goes to firmware[0], and the
// lower three, 2, 3 and 4, fill driver[0] to driver[2].
TEST_F(WzcCardTest, VersionInfoSpreadsTheDriverVersion) {
  OpenStandard();
  auto version = Sentinel<VersionRecord>();
  ASSERT_EQ(api_.version(&version), 1);
  EXPECT_EQ(version.driver[0], 0x02);
  EXPECT_EQ(version.driver[1], 0x03);
  EXPECT_EQ(version.driver[2], 0x04);
  EXPECT_EQ(version.driverFourth.Get(), 0u);
  EXPECT_EQ(version.firmware[0].Get(), 1u);
  EXPECT_EQ(version.firmware[1].Get(), 0u);
  EXPECT_EQ(version.firmware[2].Get(), 0u);
  EXPECT_EQ(version.firmware[3].Get(), 789u);
}

TEST_F(WzcCardTest, RequestsReopenTheAdapterAfterClose) {
  OpenStandard({Heard("Net", 1, 6, -58)});
  ASSERT_EQ(api_.close(), 1);
  auto request = NetworkFor("Net", 1, 52);
  // No open comes between close and this call, so the library has to find and open the adapter by
  // itself.
  EXPECT_EQ(api_.setConfig(&request), 1);
  NetworkRecord info{};
  EXPECT_EQ(api_.getInfo(&info), 1);
  EXPECT_EQ(info.linkState, cardlib::kLinkConnected);
}

// Both files are read before and after the calls and compared as text, so a write to either of
// them by a rejected call would show.
TEST_F(WzcCardTest, NullRecordsFailWithoutSideEffects) {
  OpenStandard({Heard("Net", 1, 6, -58)});
  const std::string before = ReadFile(worldPath_);
  const std::string registryBefore = ReadFile((testing::WorldFolder() / "registry.store").string());
  // Not 0, so that the check below can see the library clear it.
  std::uint32_t count = 7;

  EXPECT_EQ(api_.open(nullptr), 0);
  EXPECT_EQ(api_.getInfo(nullptr), 0);
  EXPECT_EQ(api_.setConfig(nullptr), 0);
  EXPECT_EQ(api_.getWep(nullptr), 0);
  EXPECT_EQ(api_.setWep(nullptr), 0);
  EXPECT_EQ(api_.getSurvey(nullptr, &count, 1), 0);
  EXPECT_EQ(count, 0u) << "no array: nothing delivered";
  std::array<SurveyEntry, 2> entries{};
  EXPECT_EQ(api_.getSurvey(entries.data(), nullptr, 1), 0);
  EXPECT_EQ(api_.mac(nullptr), 0);
  EXPECT_EQ(api_.version(nullptr), 0);
  EXPECT_EQ(api_.readList(nullptr), 0);
  EXPECT_EQ(api_.writeList(nullptr), 0);
  EXPECT_EQ(api_.readProfile(nullptr), 0);
  EXPECT_EQ(api_.writeDriver(nullptr), 0);

  EXPECT_EQ(ReadFile(worldPath_), before);
  EXPECT_EQ(ReadFile((testing::WorldFolder() / "registry.store").string()), registryBefore);
}

// Before any adapter is open there is no key to hold a list, and the caller gets an empty one. A
// copy of the library under another name starts with that fresh state inside this process.
TEST_F(WzcCardTest, ProfileListBeforeAnyOpenIsEmpty) {
  const auto copy = testing::WorldFolder() / "libWzcCard-unopened.so";
  std::filesystem::copy_file(SHOWCAST_WZCCARD_LIBRARY, copy,
                             std::filesystem::copy_options::overwrite_existing);
  void* fresh = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(fresh, nullptr) << dlerror();
  decltype(&WLAN_Read_ProfileList) readList = nullptr;
  BindEntry(fresh, "WLAN_Read_ProfileList", readList);
  std::array<char, WLAN_PROFILE_LIST_MIN_SIZE> buffer;
  // With no zero in the buffer beforehand, the terminator checked below must have been written by
  // the call.
  buffer.fill('#');
  EXPECT_EQ(readList(buffer.data()), 1);
  EXPECT_EQ(buffer[0], '\0');
  dlclose(fresh);
}

// Profiles: what a stored record looks like in the registry and what reads back.
class WzcProfileTest : public WzcCardTest {
 protected:
  // The base goes first because it sets the registry path. The adapter must then be open, as
  // profiles are stored under its key.
  void SetUp() override {
    WzcCardTest::SetUp();
    OpenStandard();
  }

  // Key bytes follow from their place: slot 0 holds 1, 2, 3 and on, slot 1 starts at 0x11 and slot
  // 2 at 0x21, so swapped slots or shifted bytes do not compare equal. Names are copied with
  // strcpy and have to fit their arrays. Channel 6 is chosen to be rewritten on storing.
  static SettingsRecord Profile(const char* name, std::uint8_t wepMode, std::uint8_t txRate) {
    SettingsRecord record{};
    std::strcpy(record.profileName, name);
    std::strcpy(record.profileSelectedName, "Selected profile");
    std::strcpy(record.networkSelectedName, "Selected network");
    record.network = NetworkFor("HomeNet", 1, 6);
    record.network.txRate = txRate;
    record.wep.keyIndex = 1;
    record.wep.wepMode = wepMode;
    for (std::size_t slot = 0; slot < cardlib::kWepKeySlots; ++slot) {
      for (std::size_t i = 0; i < cardlib::kWepKeySlotSize; ++i) {
        record.wep.keys[slot][i] = static_cast<std::uint8_t>(0x10 * slot + i + 1);
      }
    }
    return record;
  }

  std::optional<platform::RegistryValue> Value(const std::string& key, const char* name) const {
    return Registry()->GetValue(key, name);
  }

  // Gives "<absent>" for a value that does not exist, which keeps it apart from one stored as
  // empty text. The data is taken at its full length, so a stored terminator would make the
  // comparisons fail.
  std::string Text(const std::string& key, const char* name) const {
    auto value = Value(key, name);
    if (!value) return "<absent>";
    EXPECT_EQ(value->type, platform::kRegSz) << name;
    return std::string(value->data.begin(), value->data.end());
  }

  std::string ProfileKey(const char* name) const { return DriverKey() + "\\Profiles\\" + name; }
};

TEST_F(WzcProfileTest, FiveByteKeysRoundTripThroughTheProfileKey) {
  // 0x83 has the top bit set along with a rate code of 3. The top bit is stored as TurboEnable and
  // the 3 is not kept, so 128 is read back.
  auto record = Profile("Home", 1, 0x83);
  ASSERT_EQ(api_.writeProfile(&record), 1);
  // Storing a profile rewrites the channel in the caller's record just as setConfig does.
  EXPECT_EQ(record.network.channel, 52);

  const auto key = ProfileKey("Home");
  EXPECT_EQ(Text(key, "ProfileName"), "Home");
  EXPECT_EQ(Text(key, "ssid"), "HomeNet");
  EXPECT_EQ(Text(key, "bssType"), "1");
  EXPECT_EQ(Text(key, "TurboEnable"), "1");
  EXPECT_EQ(Text(key, "CardCfgId"), std::string(kDefaultCardCfgId));
  EXPECT_EQ(Text(key, "privacyInvoked"), "1");
  EXPECT_EQ(Text(key, "defaultKey"), "1");
  EXPECT_EQ(Text(key, "keyLength0"), "5");
  const std::string key0 = Text(key, "key0");
  // Sixteen hex digits are eight bytes, so the five-byte key is stored as a larger block.
  // keyLength0 is needed to tell how much of it is key.
  EXPECT_EQ(key0.size(), 16u);
  EXPECT_EQ(key0.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  // Selected names belong to the driver target; writing a named profile must not touch them.
  EXPECT_EQ(Text(DriverKey(), "ProfileSelectedName"), "<absent>");

  SettingsRecord read{};
  // The name is an input: it picks the profile key to read from.
  std::strcpy(read.profileName, "Home");
  ASSERT_EQ(api_.readProfile(&read), 1);
  EXPECT_EQ(read.network.infrastructure, 1);
  EXPECT_EQ(read.network.ssidLength, 7);
  EXPECT_EQ(std::memcmp(read.network.ssid, "HomeNet", 7), 0);
  EXPECT_EQ(read.network.txRate, 128);
  EXPECT_EQ(read.wep.keyIndex, 1);
  EXPECT_EQ(read.wep.wepMode, 1);
  for (std::size_t slot = 0; slot < cardlib::kWepKeySlots; ++slot) {
    EXPECT_EQ(std::memcmp(read.wep.keys[slot], record.wep.keys[slot], 5), 0) << slot;
    // Five bytes per slot are kept in this mode. The sixth, which was 0x06 in slot 0 of the record
    // written, does not come back.
    EXPECT_EQ(read.wep.keys[slot][5], 0) << slot;
  }
}

TEST_F(WzcProfileTest, TurboBitOfTxRateTravelsAlone) {
  for (const auto& [txRate, stored, readBack] :
       {std::tuple<std::uint8_t, const char*, std::uint8_t>{0x80, "1", 128},
        {0x03, "0", 0},
        {0x84, "1", 128}}) {
    auto record = Profile("Turbo", 0, txRate);
    ASSERT_EQ(api_.writeProfile(&record), 1);
    EXPECT_EQ(Text(ProfileKey("Turbo"), "TurboEnable"), stored);
    SettingsRecord read{};
    std::strcpy(read.profileName, "Turbo");
    // 0x55 has the top bit clear and low bits set, so neither expected value can be a leftover:
    // reading replaces the whole field with 0 or 128.
    read.network.txRate = 0x55;
    ASSERT_EQ(api_.readProfile(&read), 1);
    EXPECT_EQ(read.network.txRate, readBack);
  }
}

// Mode 2 stores keys of 13 bytes and mode 3 of 16. Both take 32 hex digits, as 13 bytes are filled
// up to 16. The text form of the key is checked for mode 3 alone.
TEST_F(WzcProfileTest, LongerKeysRoundTripWhole) {
  for (std::uint8_t wepMode : std::array<std::uint8_t, 2>{2, 3}) {
    auto record = Profile("Long", wepMode, 0);
    std::memcpy(record.wep.keyText, "\x71\x72\x73\x74\x75\x76", 6);
    ASSERT_EQ(api_.writeProfile(&record), 1);
    const std::string length = wepMode == 2 ? "13" : "16";
    EXPECT_EQ(Text(ProfileKey("Long"), "keyLength1"), length);
    EXPECT_EQ(Text(ProfileKey("Long"), "key1").size(), 32u);

    SettingsRecord read{};
    std::strcpy(read.profileName, "Long");
    ASSERT_EQ(api_.readProfile(&read), 1);
    EXPECT_EQ(read.wep.wepMode, wepMode);
    EXPECT_EQ(std::memcmp(read.wep.keys, record.wep.keys, sizeof read.wep.keys), 0);
    if (wepMode == 3) {
      EXPECT_EQ(std::memcmp(read.wep.keyText, record.wep.keyText, 6), 0);
    }
  }
}

// The key values are still created with WEP off, as empty text with length 0, and would read
// "<absent>" if they were left out.
TEST_F(WzcProfileTest, WepOffStoresNoKeys) {
  auto record = Profile("Open", 0, 0);
  ASSERT_EQ(api_.writeProfile(&record), 1);
  const auto key = ProfileKey("Open");
  EXPECT_EQ(Text(key, "privacyInvoked"), "0");
  for (const char* name : {"key0", "key1", "key2", "key3"}) EXPECT_EQ(Text(key, name), "");
  for (const char* name : {"keyLength0", "keyLength1", "keyLength2", "keyLength3"}) {
    EXPECT_EQ(Text(key, name), "0");
  }
  // Starts with mode 2 and filled keys, so the zeros below show that reading clears what the
  // caller had there. keys[1][0], for one, begins as 0x11.
  SettingsRecord read = Profile("Open", 2, 0);
  ASSERT_EQ(api_.readProfile(&read), 1);
  EXPECT_EQ(read.wep.wepMode, 0);
  EXPECT_EQ(read.wep.keys[1][0], 0);
}

TEST_F(WzcProfileTest, KeysReadBackUnderTheCardCfgIdTheyWereStoredWith) {
  ::setenv(kCardCfgIdVariable, "another cipher key", 1);
  auto record = Profile("Other", 1, 0);
  ASSERT_EQ(api_.writeProfile(&record), 1);
  EXPECT_EQ(Text(ProfileKey("Other"), "CardCfgId"), "another cipher key");
  ::unsetenv(kCardCfgIdVariable);

  // The variable is unset by now, so the current id is the default again. The keys come back right
  // only if reading takes the id stored beside them in the profile.
  SettingsRecord read{};
  std::strcpy(read.profileName, "Other");
  ASSERT_EQ(api_.readProfile(&read), 1);
  EXPECT_EQ(std::memcmp(read.wep.keys[0], record.wep.keys[0], 5), 0);
}

TEST_F(WzcProfileTest, DriverTargetAlsoStoresTheSelectedNames) {
  auto record = Profile("Driver", 1, 0);
  ASSERT_EQ(api_.writeDriver(&record), 1);
  EXPECT_EQ(Text(DriverKey(), "ProfileSelectedName"), "Selected profile");
  EXPECT_EQ(Text(DriverKey(), "NetworkSelectedName"), "Selected network");
  EXPECT_EQ(Text(DriverKey(), "ssid"), "HomeNet");

  SettingsRecord read{};
  // The driver target has a single place, the adapter's own key, so the record needs no profile
  // name.
  ASSERT_EQ(api_.readDriver(&read), 1);
  EXPECT_STREQ(read.profileSelectedName, "Selected profile");
  EXPECT_STREQ(read.networkSelectedName, "Selected network");
  EXPECT_EQ(read.network.ssidLength, 7);
}

TEST_F(WzcProfileTest, AProfileWithoutANameIsNeitherReadNorWritten) {
  auto record = Profile("", 1, 0);
  EXPECT_EQ(api_.writeProfile(&record), 0);
  // The refusal comes before anything is created, including the parent key of the profiles.
  EXPECT_FALSE(Registry()->KeyExists(DriverKey() + "\\Profiles"));
  EXPECT_EQ(api_.readProfile(&record), 0);
}

TEST_F(WzcProfileTest, ProfileListIsHeldToTheCallersBuffer) {
  const std::string list(600, 'p');
  ASSERT_EQ(api_.writeList(list.c_str()), 1);
  // Eight bytes beyond the smallest size a caller may pass, filled with '#' to show a write past
  // that size.
  std::array<char, WLAN_PROFILE_LIST_MIN_SIZE + 8> buffer;
  buffer.fill('#');
  ASSERT_EQ(api_.readList(buffer.data()), 1);
  // Values are read as text through a 520-byte buffer, so 519 characters at most come back.
  EXPECT_EQ(std::string(buffer.data()), std::string(WLAN_PROFILE_LIST_MIN_SIZE - 2, 'p'));
  EXPECT_EQ(buffer[WLAN_PROFILE_LIST_MIN_SIZE], '#');

  ASSERT_EQ(api_.writeList("Home;Office"), 1);
  // The buffer still holds the long run of 'p', so this comparison also depends on the shorter
  // list bringing its own terminator.
  ASSERT_EQ(api_.readList(buffer.data()), 1);
  EXPECT_STREQ(buffer.data(), "Home;Office");
}

}  // namespace
}  // namespace showcast::wzccard
