// The PRISM card library as the program reaches it: dlopen of the built file, entries bound by
// name, against a simulated PC with a PRISM card whose driver answers as the chipset's does.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cardlib/wlan_api.h"
#include "cardlib/wlan_records.h"
#include "outside/keyforge/keyforge_api.h"
#include "platform/registry_store.h"
#include "sim/prism_driver.h"
#include "sim/world_file.h"
#include "tests/sim/world_env.h"
#include "tests/support/bound_entry.h"

namespace {

using showcast::testing::BindEntry;

using showcast::cardlib::AdapterDescriptor;
using showcast::cardlib::MacRecord;
using showcast::cardlib::NetworkRecord;
using showcast::cardlib::SettingsRecord;
using showcast::cardlib::SurveyEntry;
using showcast::cardlib::VersionRecord;
using showcast::cardlib::WepRecord;
namespace sim = showcast::sim;
namespace platform = showcast::platform;

// The high 16 bits are the major version, then one byte of minor version and one of build:
// 0x00010725 reads as 1, 7 and 0x25, which is 37.
constexpr std::uint32_t kDriver17 = 0x00010725;  // 1.7, build 37
constexpr std::uint32_t kDriver16 = 0x00010612;  // 1.6, build 18
constexpr std::uint32_t kDriver20 = 0x00020103;  // 2.1, build 3
// Its four bytes come back as four words, ordered by the command set: 0x0108030C gives 08, 03, 0C,
// 01 in the current set and 0C, 03, 08, 01 in the legacy one.
constexpr std::uint32_t kFirmware = 0x0108030C;
constexpr const char* kClassKey =
    "System\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}";
// Full path, with the hive, of the key that the registry helpers read and write. Its last part,
// 0001, is the number OpenWorld gives the PRISM card.
constexpr const char* kDriverKey =
    "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Class\\"
    "{4D36E972-E325-11CE-BFC1-08002BE10318}\\0001";

const sim::MacAddress kCardMac{0x00, 0x60, 0xB3, 0x11, 0x22, 0x33};
const sim::MacAddress kGatewayBssid{0x00, 0x0B, 0x6B, 0x01, 0x02, 0x03};
const sim::MacAddress kHomeBssid{0x00, 0x0B, 0x6B, 0x0A, 0x0B, 0x0C};
const sim::MacAddress kCafeBssid{0x00, 0x0B, 0x6B, 0x0D, 0x0E, 0x0F};
const sim::MacAddress kLabBssid{0x00, 0x0B, 0x6B, 0x10, 0x11, 0x12};

// The library's entries, bound by name as the program binds them.
struct PrismLibrary {
  // Null until SetUpTestSuite has loaded the file. The pointer types come from the header's
  // declarations through decltype, which does not use the functions, so nothing here has to be
  // linked against the library.
  void* handle = nullptr;
  decltype(&WLAN_Open_Adapter) open = nullptr;
  decltype(&WLAN_Close_Adapter) close = nullptr;
  decltype(&WLAN_Get_Info) getInfo = nullptr;
  decltype(&WLAN_Set_Config) setConfig = nullptr;
  decltype(&WLAN_Get_WEP_Info) getWep = nullptr;
  decltype(&WLAN_Set_WEP_Config) setWep = nullptr;
  decltype(&WLAN_Get_Site_Survey) survey = nullptr;
  decltype(&WLAN_Get_Version_Info) version = nullptr;
  decltype(&WLAN_Get_Mac_Info) mac = nullptr;
  decltype(&WLAN_Get_Link_Speed) linkSpeed = nullptr;
  decltype(&WLAN_Get_Link_State) linkState = nullptr;
  decltype(&WLAN_Read_Setting_From_ProfileRegistry) readProfile = nullptr;
  decltype(&WLAN_Write_Setting_To_ProfileRegistry) writeProfile = nullptr;
  decltype(&WLAN_Read_Setting_From_DriverRegistry) readDriver = nullptr;
  decltype(&WLAN_Write_Setting_To_DriverRegistry) writeDriver = nullptr;
  decltype(&WLAN_Read_ProfileList) readList = nullptr;
  decltype(&WLAN_Write_ProfileList) writeList = nullptr;
};

// One set of entries for the whole process. The fixture and ShowcastHostPump share it, the latter
// being a plain function that has no fixture to ask.
PrismLibrary& Library() {
  static PrismLibrary library;
  return library;
}

// Set by a test that wants the host's pump to start a second survey while one waits.
std::atomic<bool> reenterSurvey{false};
// Holds -1 while no second survey has returned, so the 0 of a refusal cannot be mistaken for a
// survey that was not tried.
std::atomic<int> reentrantResult{-1};

}  // namespace

// The host's pump, found by the library through dlsym: it may start a second survey, as a window
// handler of the program could while the library keeps its messages flowing.
extern "C" __attribute__((visibility("default"))) void ShowcastHostPump(std::uint32_t waitMs) {
  // exchange takes the request and clears it in one step, before the nested survey starts. That
  // survey may pump as well, and a flag still set would start another inside it.
  if (reenterSurvey.exchange(false)) {
    SurveyEntry entries[32]{};
    std::uint32_t count = 32;
    reentrantResult = Library().survey(entries, &count, 1);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
}

namespace {

// What differs between the simulated cards. The settings go into the world file as they are, and
// tests use them to limit channels, fail chosen requests or set the scan capability.
struct CardSetup {
  std::uint32_t driverVersion = kDriver17;
  nlohmann::json settings = nlohmann::json::object();
};

// Builds a network the simulated card can hear. The defaults describe an open infrastructure
// network; a key for a privacy network is set by the test afterwards.
sim::HeardNetwork Heard(std::string ssid, sim::MacAddress bssid, std::uint8_t channel,
                        std::int32_t rssiDbm, bool infrastructure = true, bool privacy = false) {
  sim::HeardNetwork network;
  network.ssid = std::move(ssid);
  network.bssid = bssid;
  network.channel = channel;
  network.rssi = rssiDbm;
  network.infrastructure = infrastructure;
  network.privacy = privacy;
  network.beaconInterval = 100;
  return network;
}

NetworkRecord Network(const std::string& ssid, std::uint8_t channel, std::uint8_t infrastructure,
                      std::uint8_t txRate = 3) {
  NetworkRecord network{};
  network.infrastructure = infrastructure;
  network.channel = channel;
  std::memcpy(network.ssid, ssid.data(), ssid.size());
  network.ssidLength = static_cast<std::uint8_t>(ssid.size());
  network.txRate = txRate;
  return network;
}

// Gives each key byte a value that tells its slot and place: 0x10 * slot + i + 1, so slot 2 begins
// 21 22 23. keyIndex counts from 0 and the card's key numbers from 1, so index 2 is key 3.
WepRecord Wep(std::uint8_t wepMode, std::uint8_t keyIndex, std::uint16_t authMode) {
  WepRecord wep{};
  wep.wepMode = wepMode;
  wep.keyIndex = keyIndex;
  wep.authMode.Set(authMode);
  for (std::size_t slot = 0; slot < 4; ++slot) {
    for (std::size_t i = 0; i < 13; ++i)
      wep.keys[slot][i] = static_cast<std::uint8_t>(0x10 * slot + i + 1);
  }
  return wep;
}

// strnlen stops at the field's size, so a field filled to the end without a zero is still read
// within its bounds.
std::string Text(const char* field, std::size_t size) {
  return std::string(field, strnlen(field, size));
}

class PrismCardTest : public ::testing::Test {
 protected:
  // The registry variable is set before the library is loaded, so that library and tests work on
  // the same store in the tests' folder. The library is loaded once and kept: a later call finds
  // the handle and returns.
  static void SetUpTestSuite() {
    ::setenv("SHOWCAST_REGISTRY", (showcast::testing::WorldFolder() / "registry.store").c_str(), 1);
    PrismLibrary& library = Library();
    if (library.handle != nullptr) return;
    library.handle = dlopen(PRISMCARD_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library.handle, nullptr) << dlerror();
    BindEntry(library.handle, "WLAN_Open_Adapter", library.open);
    BindEntry(library.handle, "WLAN_Close_Adapter", library.close);
    BindEntry(library.handle, "WLAN_Get_Info", library.getInfo);
    BindEntry(library.handle, "WLAN_Set_Config", library.setConfig);
    BindEntry(library.handle, "WLAN_Get_WEP_Info", library.getWep);
    BindEntry(library.handle, "WLAN_Set_WEP_Config", library.setWep);
    BindEntry(library.handle, "WLAN_Get_Site_Survey", library.survey);
    BindEntry(library.handle, "WLAN_Get_Version_Info", library.version);
    BindEntry(library.handle, "WLAN_Get_Mac_Info", library.mac);
    BindEntry(library.handle, "WLAN_Get_Link_Speed", library.linkSpeed);
    BindEntry(library.handle, "WLAN_Get_Link_State", library.linkState);
    BindEntry(library.handle, "WLAN_Read_Setting_From_ProfileRegistry", library.readProfile);
    BindEntry(library.handle, "WLAN_Write_Setting_To_ProfileRegistry", library.writeProfile);
    BindEntry(library.handle, "WLAN_Read_Setting_From_DriverRegistry", library.readDriver);
    BindEntry(library.handle, "WLAN_Write_Setting_To_DriverRegistry", library.writeDriver);
    BindEntry(library.handle, "WLAN_Read_ProfileList", library.readList);
    BindEntry(library.handle, "WLAN_Write_ProfileList", library.writeList);
  }

  // Closes the card after a failed test too, so the next test opens its own world. The pointer is
  // null if loading failed.
  void TearDown() override {
    if (lib().close != nullptr) lib().close();
  }

  PrismLibrary& lib() { return Library(); }

  // Writes a PC with one wired adapter and the PRISM card, hearing `networks`, and opens it.
  void OpenWorld(const CardSetup& card, std::vector<sim::HeardNetwork> networks = {}) {
    // The wired adapter comes first, so the card sits at index 1 of the world's adapters and the
    // library has to pass over another adapter to find it.
    sim::WorldBuilder builder;
    builder.Family(sim::WindowsFamily::kWinXp);
    builder.Adapter(sim::MakeWiredAdapter("0000", "E100B", "Wired Ethernet", {0, 1, 2, 3, 4, 5}));
    auto adapter =
        sim::MakeWirelessAdapter("0001", "PRISM1", "PRISM Wireless LAN PC Card", kCardMac, "prism");
    adapter.card->driverVersion = card.driverVersion;
    adapter.card->firmwareVersion = kFirmware;
    adapter.card->settings = card.settings;
    builder.Adapter(std::move(adapter));
    for (auto& network : networks) builder.Network(std::move(network));
    worldPath_ = showcast::testing::WriteProcessWorld(builder);
    // Loops call OpenWorld again without closing, so opening has to take up the newly written
    // world while the former one is still open.
    ASSERT_EQ(lib().open(&descriptor_), 1);
  }

  sim::World LoadWorld() {
    // The file is read again on each call, so the result shows what the library has saved by then.
    // A failed load reports an error and gives an empty world, from which at(1) then throws.
    std::string error;
    auto world = sim::WorldFile(worldPath_).Load(error);
    EXPECT_TRUE(world) << error;
    return world.value_or(sim::World{});
  }
  nlohmann::json CardSettings() { return LoadWorld().adapters.at(1).card->settings; }
  sim::Association CardAssociation() { return LoadWorld().adapters.at(1).card->association; }

  // Changes the card's settings in the saved world (as another program or the user would).
  void ChangeCard(const std::function<void(sim::World&)>& change) {
    std::string error;
    ASSERT_TRUE(sim::WorldFile(worldPath_)
                    .Update(
                        [&](sim::World& world) {
                          change(world);
                          return true;
                        },
                        error))
        << error;
  }

  std::unique_ptr<platform::RegistryStore> Registry() {
    std::string error;
    auto store = platform::RegistryStore::OpenDefault(error);
    EXPECT_TRUE(store) << error;
    return store;
  }
  std::string RegistryText(const std::string& key, const std::string& name) {
    auto value = Registry()->GetValue(key, name);
    // A missing value gives a text of its own, so it cannot pass for a value that is present but
    // empty, which the profile test checks for.
    if (!value) return "<missing>";
    EXPECT_EQ(value->type, platform::kRegSz);
    return std::string(value->data.begin(), value->data.end());
  }
  void SetRegistryText(const std::string& key, const std::string& name, const std::string& text) {
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    ASSERT_TRUE(Registry()->SetValue(key, name, platform::kRegSz, bytes));
  }

  std::string worldPath_;
  AdapterDescriptor descriptor_{};
};

TEST_F(PrismCardTest, OpenDescribesTheCardAndRequestsReopenAfterClose) {
  OpenWorld({});
  EXPECT_EQ(Text(descriptor_.description, 260), "PRISM Wireless LAN PC Card");
  EXPECT_EQ(Text(descriptor_.serviceName, 260), "PRISM1");
  EXPECT_EQ(Text(descriptor_.registryKey, 260), std::string(kClassKey) + "\\0001");

  EXPECT_EQ(lib().close(), 1);
  MacRecord mac{};
  ASSERT_EQ(lib().mac(&mac), 1) << "a request after close reopens the device by name";
  EXPECT_EQ(0, std::memcmp(mac.mac, kCardMac.data(), 6));
  const std::uint8_t defaultIdentity[12] = {0x50, 0x52, 0x49, 0x53, 0x4D, 0x02,
                                            0x00, 0x01, 0x08, 0x0C, 0x03, 0x00};
  EXPECT_EQ(0, std::memcmp(mac.identity, defaultIdentity, 12));

  AdapterDescriptor again{};
  EXPECT_EQ(lib().open(&again), 1);
  EXPECT_EQ(Text(again.registryKey, 260), Text(descriptor_.registryKey, 260));
}

TEST_F(PrismCardTest, OpenWithoutPrismCardFailsAndClearsTheDescriptorStart) {
  sim::WorldBuilder builder;
  builder.Family(sim::WindowsFamily::kWinXp);
  builder.Adapter(sim::MakeWiredAdapter("0000", "E100B", "Wired Ethernet", {0, 1, 2, 3, 4, 5}));
  showcast::testing::WriteProcessWorld(builder);
  AdapterDescriptor descriptor;
  // Filling with 'x' shows how far a failed open clears the descriptor: bytes 0 to 3 become zero
  // and byte 4 keeps its 'x'.
  std::memset(&descriptor, 'x', sizeof descriptor);
  EXPECT_EQ(lib().open(&descriptor), 0);
  EXPECT_EQ(descriptor.description[0], 0);
  EXPECT_EQ(descriptor.description[3], 0);
  EXPECT_EQ(descriptor.description[4], 'x');
  EXPECT_EQ(lib().open(nullptr), 0);
}

// The two sets put the same version in different places. For 1.7 build 0x25 the current set gives
// major, minor, build: 01 07 25. For 1.6 build 0x12 the legacy set gives minor, build, minor: 06
// 12 06.
struct CommandSetCase {
  std::uint32_t driverVersion;
  std::uint8_t driver[3];
  std::uint16_t firmware[4];
};

// The version record's layout tells which command set the library chose; Get_Info succeeds only
// when the choice matches the one the driver answers.
TEST_F(PrismCardTest, CommandSetFollowsTheDriverVersion) {
  // The choice does not follow the order of the versions: 1.7 and 2.1 take the current set, 1.6
  // and 3.7 the legacy one.
  const CommandSetCase cases[] = {
      {kDriver17, {0x01, 0x07, 0x25}, {0x08, 0x03, 0x0C, 0x01}},   // 1.7.x: current
      {kDriver16, {0x06, 0x12, 0x06}, {0x0C, 0x03, 0x08, 0x01}},   // 1.6.x: legacy
      {kDriver20, {0x02, 0x01, 0x03}, {0x08, 0x03, 0x0C, 0x01}},   // 2.x: current
      {0x00030700, {0x07, 0x00, 0x07}, {0x0C, 0x03, 0x08, 0x01}},  // 3.x: legacy
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.driverVersion);
    OpenWorld({c.driverVersion});
    VersionRecord version{};
    ASSERT_EQ(lib().version(&version), 1);
    EXPECT_EQ(version.driver[0], c.driver[0]);
    EXPECT_EQ(version.driver[1], c.driver[1]);
    EXPECT_EQ(version.driver[2], c.driver[2]);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(version.firmware[i].Get(), c.firmware[i]) << i;
    NetworkRecord network{};
    EXPECT_EQ(lib().getInfo(&network), 1);
  }
}

TEST_F(PrismCardTest, SetConfigJoinsByTheRadioRuleAndGetInfoReportsIt) {
  for (std::uint32_t driver : {kDriver17, kDriver16}) {
    SCOPED_TRACE(driver);
    OpenWorld({driver},
              {Heard("HOME", kHomeBssid, 6, -62), Heard("KRV20-1A2B", kGatewayBssid, 11, -55)});
    NetworkRecord wanted = Network("KRV20-1A2B", 11, 1, 3);
    ASSERT_EQ(lib().setConfig(&wanted), 1);

    NetworkRecord network;
    // The record starts full of 0xEE, so the zero found after the ten characters of the name was
    // written by getInfo and is not left from before.
    std::memset(static_cast<void*>(&network), 0xEE, sizeof network);
    ASSERT_EQ(lib().getInfo(&network), 1);
    EXPECT_EQ(network.linkState, 5);
    EXPECT_EQ(network.ssidLength, 10);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(network.ssid), 10), "KRV20-1A2B");
    EXPECT_EQ(network.ssid[10], 0);
    EXPECT_EQ(0, std::memcmp(network.bssid, kGatewayBssid.data(), 6));
    EXPECT_EQ(network.channel, 11);
    EXPECT_EQ(network.infrastructure, 1);
    EXPECT_EQ(network.txRate, 3);
    // -55 dBm is raw level 10 on this card: 10 x 100 / 15.
    EXPECT_EQ(network.signal, 66);
    EXPECT_EQ(network.quality, 66);
    EXPECT_EQ(lib().linkState(), 1);
    EXPECT_EQ(lib().linkSpeed(), 3);

    // No network of this name is heard. setConfig still succeeds; that the card found nothing
    // shows in link state 6 and in linkState() returning 0.
    NetworkRecord elsewhere = Network("NOWHERE", 3, 1, 0);
    ASSERT_EQ(lib().setConfig(&elsewhere), 1);
    ASSERT_EQ(lib().getInfo(&network), 1);
    EXPECT_EQ(network.linkState, 6);
    EXPECT_EQ(network.signal, 0) << "not associated: raw level 0";
    EXPECT_EQ(network.txRate, 0);
    EXPECT_EQ(lib().linkSpeed(), 0);
    EXPECT_EQ(lib().linkState(), 0);
  }
}

TEST_F(PrismCardTest, RefusedChannelIsRetriedAsChannelSeven) {
  // Channel 13 is not in the card's list, so the first try is refused and the second, with 7,
  // succeeds. In the other world 7 is missing as well, and setConfig fails although channels 1 to
  // 3 are allowed.
  OpenWorld({kDriver17, {{"channels", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}}}});
  NetworkRecord adHoc = Network("KRV20-ADHOC", 13, 0);
  ASSERT_EQ(lib().setConfig(&adHoc), 1);
  EXPECT_EQ(CardSettings().at("channel"), 7);
  EXPECT_EQ(CardSettings().at("portType"), 0);

  OpenWorld({kDriver17, {{"channels", {1, 2, 3}}}});
  ASSERT_EQ(lib().setConfig(&adHoc), 0) << "channel 7 refused as well";
}

TEST_F(PrismCardTest, GetInfoFailsAtTheFirstFailedRequest) {
  OpenWorld({kDriver17, {{"failOids", {0xFF030007u}}}});  // attribute reads
  NetworkRecord network{};
  EXPECT_EQ(lib().getInfo(&network), 0);
  EXPECT_EQ(lib().getInfo(nullptr), 0);
}

TEST_F(PrismCardTest, SetWepConfigProgramsTheCardInBothCommandSets) {
  for (std::uint32_t driver : {kDriver17, kDriver16}) {
    SCOPED_TRACE(driver);
    OpenWorld({driver});
    // The record's values are shifted for the card: key index 2 becomes key 3, authentication mode
    // 1 becomes 2, and WEP mode 1 becomes type 2.
    WepRecord wep = Wep(1, 2, 1);
    ASSERT_EQ(lib().setWep(&wep), 1);
    // setWep also writes to the caller's record: Wep() left keyFlag at 0.
    EXPECT_EQ(wep.keyFlag, 1);
    const auto card = CardSettings();
    EXPECT_EQ(card.at("keyType"), 2);
    EXPECT_EQ(card.at("wepType"), 2);
    EXPECT_EQ(card.at("defaultKey"), 3);
    EXPECT_EQ(card.at("authentication"), 2);
    EXPECT_EQ(card.at("keysHex"),
              nlohmann::json({"0102030405", "1112131415", "2122232425", "3132333435"}))
        << "64-bit keys use the first 5 bytes of each slot";
    // The authentication choice goes to two places, the driver key's own value and the unnamed
    // value of a key below it, and both have to agree.
    EXPECT_EQ(RegistryText(kDriverKey, "AuthentAlg"), "2");
    EXPECT_EQ(RegistryText(std::string(kDriverKey) + "\\Ndi\\params\\AuthentAlg", ""), "2");

    // Mode 2 is stored as 65535 and not as 3, while index 0 still selects key 1 with WEP off.
    WepRecord off = Wep(0, 0, 2);
    ASSERT_EQ(lib().setWep(&off), 1);
    EXPECT_EQ(CardSettings().at("wepType"), 0);
    EXPECT_EQ(CardSettings().at("defaultKey"), 1);
    EXPECT_EQ(RegistryText(kDriverKey, "AuthentAlg"), "65535");
  }
}

// The card joins a privacy network with its default key; frames pass only when that key is the
// network's, and a new key on the joined card is judged again at once.
TEST_F(PrismCardTest, WepKeyDecidesWhetherFramesPassOnAPrivacyNetwork) {
  for (std::uint32_t driver : {kDriver17, kDriver16}) {
    SCOPED_TRACE(driver);
    auto locked = Heard("LOCKED", kGatewayBssid, 11, -50, true, true);
    locked.wepKey = {0x21, 0x22, 0x23, 0x24, 0x25};  // key 3 of Wep()
    OpenWorld({driver}, {locked});
    NetworkRecord wanted = Network("LOCKED", 11, 1);
    ASSERT_EQ(lib().setConfig(&wanted), 1);
    EXPECT_EQ(CardAssociation().linkState, 6) << "WEP off: the network refuses the card";

    // Wep(1, 2, 0) selects slot 2, whose first five bytes are the network's key 21 to 25. The card
    // was refused before, so it has to be told to join again after the key is set.
    WepRecord rightKey = Wep(1, 2, 0);
    ASSERT_EQ(lib().setWep(&rightKey), 1);
    ASSERT_EQ(lib().setConfig(&wanted), 1);
    auto association = CardAssociation();
    EXPECT_EQ(association.linkState, 5);
    EXPECT_TRUE(association.framesPass);

    // Slot 1 holds 11 to 15, which is not the network's key. No setConfig follows: the new key
    // alone changes framesPass, while link state 5 stays, so getInfo's link state does not show
    // that the key is wrong.
    WepRecord wrongKey = Wep(1, 1, 0);
    ASSERT_EQ(lib().setWep(&wrongKey), 1);
    association = CardAssociation();
    EXPECT_EQ(association.linkState, 5) << "open system: associated all the same";
    EXPECT_FALSE(association.framesPass);
    NetworkRecord network{};
    ASSERT_EQ(lib().getInfo(&network), 1);
    EXPECT_EQ(network.linkState, 5);
  }
}

TEST_F(PrismCardTest, InvalidWepRecordFailsWithoutTouchingTheCard) {
  OpenWorld({kDriver17});
  const auto before = CardSettings();
  // There are four key slots, so index 7 is out of range, and 9 is no authentication mode. The
  // settings and the registry are compared as well, since a check made too late could leave one of
  // them changed.
  WepRecord badIndex = Wep(2, 7, 0);
  EXPECT_EQ(lib().setWep(&badIndex), 0);
  WepRecord badAuth = Wep(1, 0, 9);
  EXPECT_EQ(lib().setWep(&badAuth), 0);
  EXPECT_EQ(lib().setWep(nullptr), 0);
  EXPECT_EQ(lib().setConfig(nullptr), 0);
  EXPECT_EQ(CardSettings(), before);
  EXPECT_FALSE(Registry()->GetValue(kDriverKey, "AuthentAlg").has_value());
}

// Current set: key number and type come from the card, keys from the driver key's sealed texts.
TEST_F(PrismCardTest, CurrentSetWepRoundTripWithSealedKeys) {
  OpenWorld({kDriver17});
  SettingsRecord settings{};
  settings.network = Network("HOME", 6, 1);
  settings.wep = Wep(2, 1, 0);
  // Both calls are needed for the read below: writeDriver stores the sealed keys in the driver
  // key, and setWep gives the card the key number and type.
  ASSERT_EQ(lib().writeDriver(&settings), 1);
  ASSERT_EQ(lib().setWep(&settings.wep), 1);

  WepRecord read{};
  ASSERT_EQ(lib().getWep(&read), 1);
  EXPECT_EQ(read.keyFlag, 1);
  EXPECT_EQ(read.keyIndex, 1);
  EXPECT_EQ(read.wepMode, 2);
  EXPECT_EQ(read.authMode.Get(), 0);
  EXPECT_EQ(0, std::memcmp(read.keys, settings.wep.keys, sizeof read.keys));

  // Sealed for this card only: another card's identity cannot open them.
  ChangeCard([](sim::World& world) {
    world.adapters.at(1).card->settings["identityHex"] = "000000000000000000000001";
  });
  EXPECT_EQ(lib().getWep(&read), 0);
}

// Legacy set: the WEP state comes from the key the last settings call chose; before one there is
// none, and the read fails with WEP off.
TEST_F(PrismCardTest, LegacySetReadsWepFromTheKeyOfTheLastSettingsCall) {
  OpenWorld({kDriver16});
  for (const auto& [name, text] : {std::pair{"DSChannel", "6"},
                                   {"NetworkType", "1"},
                                   {"SSID", "HOME"},
                                   {"TxRate", "8"},
                                   {"DefaultKeyId", "2"},
                                   {"WepReq", "2"},
                                   {"DefaultKeys", "0A0B0C0D0E1112131415a1a2a3a4a5b1 b2b3b4zz"}}) {
    SetRegistryText(kDriverKey, name, text);
  }
  // Starts with values other than zero, so the zeros afterwards prove that the failed read cleared
  // the index, the mode and the keys.
  WepRecord before = Wep(1, 3, 0);
  EXPECT_EQ(lib().getWep(&before), 0);
  EXPECT_EQ(before.keyIndex, 0);
  EXPECT_EQ(before.wepMode, 0);
  const WepRecord cleared{};
  EXPECT_EQ(0, std::memcmp(before.keys, cleared.keys, sizeof cleared.keys));

  SettingsRecord settings{};
  // Reading the settings makes the driver key the source for getWep. The texts were there before,
  // but the earlier read did not use them.
  ASSERT_EQ(lib().readDriver(&settings), 1);
  WepRecord wep{};
  ASSERT_EQ(lib().getWep(&wep), 1);
  // The stored key number counts from 1, so "2" is index 1; "2" in WepReq is mode 1.
  EXPECT_EQ(wep.keyIndex, 1);
  EXPECT_EQ(wep.wepMode, 1);
  // The text is cut into pairs, ten digits to a key, and a character that is no hex digit counts
  // as 0. The last key's "b1 b2b3b4zz" gives b1, " b" = 0B, 2b, 3b and "4z" = 40; the final z is
  // left over.
  const std::uint8_t expected[4][5] = {{0x0A, 0x0B, 0x0C, 0x0D, 0x0E},
                                       {0x11, 0x12, 0x13, 0x14, 0x15},
                                       {0xA1, 0xA2, 0xA3, 0xA4, 0xA5},
                                       {0xB1, 0x0B, 0x2B, 0x3B, 0x40}};
  for (int slot = 0; slot < 4; ++slot) {
    EXPECT_EQ(0, std::memcmp(wep.keys[slot], expected[slot], 5)) << slot;
  }
}

// The driver key's "AuthentAlg" less one, in the 16-bit field: none and "0" both give 65535,
// which the setter takes back as automatic (the card refuses authentication 0).
TEST_F(PrismCardTest, AuthentAlgTextsReadBackAsAuthModes) {
  struct Case {
    const char* text;
    std::uint16_t authMode;
  };
  // Less one, "65535" would be 65534, but it is read as automatic, mode 2, the same as "3".
  const Case cases[] = {{"1", 0}, {"2", 1}, {"65535", 2}, {"0", 65535}, {nullptr, 65535}, {"3", 2}};
  OpenWorld({kDriver16});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text == nullptr ? "missing" : c.text);
    if (c.text == nullptr) {
      Registry()->DeleteValue(kDriverKey, "AuthentAlg");
    } else {
      SetRegistryText(kDriverKey, "AuthentAlg", c.text);
    }
    WepRecord wep{};
    // The result is not checked, because without a settings call the legacy read fails, as the
    // previous test shows. The authentication mode and keyFlag are filled in all the same.
    lib().getWep(&wep);
    EXPECT_EQ(wep.authMode.Get(), c.authMode);
    EXPECT_EQ(wep.keyFlag, 1);
  }

  Registry()->DeleteValue(kDriverKey, "AuthentAlg");
  WepRecord wep{};
  lib().getWep(&wep);
  ASSERT_EQ(lib().setWep(&wep), 1);
  EXPECT_EQ(RegistryText(kDriverKey, "AuthentAlg"), "65535");
  EXPECT_EQ(CardSettings().at("authentication"), 3);
}

TEST_F(PrismCardTest, Legacy128BitKeysAreStoredAsFortyDigits) {
  OpenWorld({kDriver16});
  SettingsRecord settings{};
  std::strcpy(settings.profileName, "Office");
  settings.network = Network("OFFICE", 3, 0, 1);
  // Index 3 is chosen, but with 128-bit keys the legacy set stores slot 0 alone: 13 bytes make 26
  // digits, and 14 zeros fill the text to 40. Read back, the index is 0 and the other slots are
  // empty.
  settings.wep = Wep(2, 3, 1);
  ASSERT_EQ(lib().writeProfile(&settings), 1);
  const std::string key = std::string(kDriverKey) + "\\Profiles\\Office";
  EXPECT_EQ(RegistryText(key, "DefaultKeys"), "0102030405060708090A0B0C0D00000000000000");
  EXPECT_EQ(RegistryText(key, "DefaultKeyId"), "1");
  EXPECT_EQ(RegistryText(key, "WepReq"), "6");
  EXPECT_EQ(RegistryText(key, "TxRate"), "3");
  EXPECT_EQ(RegistryText(key, "AuthentAlg"), "2");
  EXPECT_EQ(RegistryText(key, "SSID"), "OFFICE");

  SettingsRecord read{};
  std::strcpy(read.profileName, "Office");
  ASSERT_EQ(lib().readProfile(&read), 1);
  EXPECT_EQ(read.network.channel, 3);
  EXPECT_EQ(read.network.infrastructure, 0);
  EXPECT_EQ(read.network.txRate, 1);
  EXPECT_EQ(read.network.ssidLength, 6);
  EXPECT_EQ(read.wep.wepMode, 2);
  EXPECT_EQ(read.wep.keyIndex, 0);
  EXPECT_EQ(read.wep.authMode.Get(), 1);
  EXPECT_EQ(0, std::memcmp(read.wep.keys[0], settings.wep.keys[0], 13));
  const std::uint8_t zero[13] = {};
  for (int slot = 1; slot < 4; ++slot) EXPECT_EQ(0, std::memcmp(read.wep.keys[slot], zero, 13));
}

TEST_F(PrismCardTest, CurrentSetProfileRoundTripThroughTheKeyLibrary) {
  OpenWorld({kDriver17});
  SettingsRecord settings{};
  std::strcpy(settings.profileName, "Meeting Room");
  std::strcpy(settings.profileSelectedName, "Meeting Room");
  std::strcpy(settings.networkSelectedName, "KRV20");
  settings.network = Network("KRV20-1A2B", 11, 1, 4);
  settings.wep = Wep(1, 3, 0);
  ASSERT_EQ(lib().writeProfile(&settings), 1);

  const std::string key = std::string(kDriverKey) + "\\Profiles\\Meeting Room";
  const std::string profileId = RegistryText(key, "ProfileID");
  // The text starts with the profile's path padded with spaces to 128 characters, and more than
  // that has to follow.
  ASSERT_GT(profileId.size(), 128u);
  std::string path = "Software\\Tolvan\\PRISM\\Profiles\\Meeting Room";
  path.resize(128, ' ');
  EXPECT_EQ(profileId.substr(0, 128), path);
  EXPECT_EQ(RegistryText(key, "EsarHpsSap"), "");
  EXPECT_EQ(RegistryText(kDriverKey, "NetworkSelectedName"), "KRV20");
  EXPECT_EQ(RegistryText(key, "DefaultKeys").substr(0, 2), "hm");

  SettingsRecord read{};
  std::strcpy(read.profileName, "Meeting Room");
  ASSERT_EQ(lib().readProfile(&read), 1);
  EXPECT_EQ(Text(read.networkSelectedName, 260), "KRV20");
  EXPECT_EQ(Text(read.profileSelectedName, 260), "Meeting Room");
  EXPECT_EQ(read.network.channel, 11);
  EXPECT_EQ(read.network.txRate, 4);
  EXPECT_EQ(read.wep.wepMode, 1);
  EXPECT_EQ(read.wep.keyIndex, 3);
  // Mode 0 was written, yet the profile read gives 2 in this set, so the authentication mode is
  // not part of the round trip.
  EXPECT_EQ(read.wep.authMode.Get(), 2);
  EXPECT_EQ(read.wep.keyTextUsed, 0);
  for (int slot = 0; slot < 4; ++slot) {
    EXPECT_EQ(0, std::memcmp(read.wep.keys[slot], settings.wep.keys[slot], 5)) << slot;
  }

  // Keys generated from a passphrase come back as the passphrase and the keys it generates.
  settings.wep.keyTextUsed = 1;
  std::strcpy(settings.wep.keyText, "presentation");
  ASSERT_EQ(lib().writeProfile(&settings), 1);
  EXPECT_EQ(RegistryText(key, "EsarHpsSap").substr(0, 2), "lm");
  SettingsRecord generated{};
  std::strcpy(generated.profileName, "Meeting Room");
  ASSERT_EQ(lib().readProfile(&generated), 1);
  EXPECT_EQ(generated.wep.keyTextUsed, 1);
  EXPECT_EQ(Text(generated.wep.keyText, 260), "presentation");
  char keysHex[KEYFORGE_TEXT_BYTES] = {};
  ASSERT_EQ(Wep_GenWepKeys("presentation", 5, keysHex), 1);
  // Four keys of 5 bytes make 40 digits, plus the ending zero. Slot 3, byte 4 is written at 3 * 10
  // + 4 * 2 = 38, and its zero lands in the last place, 40.
  char readHex[41] = {};
  for (int slot = 0; slot < 4; ++slot) {
    for (int i = 0; i < 5; ++i) {
      std::snprintf(readHex + slot * 10 + i * 2, 3, "%02X", generated.wep.keys[slot][i]);
    }
  }
  EXPECT_EQ(std::string(readHex), std::string(keysHex));

  char list[WLAN_PROFILE_LIST_MIN_SIZE];
  lib().writeList("Meeting Room;Office");
  ASSERT_EQ(lib().readList(list), 1);
  EXPECT_STREQ(list, "Meeting Room;Office");
}

TEST_F(PrismCardTest, ProfileWithoutNameIsRefusedWithoutWriting) {
  OpenWorld({kDriver17});
  SettingsRecord settings{};
  settings.network = Network("HOME", 6, 1);
  EXPECT_EQ(lib().writeProfile(&settings), 0);
  EXPECT_EQ(lib().writeProfile(nullptr), 0);
  // NetworkSelectedName belongs to the driver key and not to the profile, so its absence shows
  // that the refusal came before that shared value was written.
  EXPECT_FALSE(Registry()->GetValue(kDriverKey, "NetworkSelectedName").has_value());
  EXPECT_EQ(lib().readProfile(&settings), 0);
}

// Older scan: the card's table, rows without signal skipped; the card is put back afterwards.
TEST_F(PrismCardTest, OlderSurveySkipsSilentRowsAndRestoresTheCard) {
  OpenWorld({kDriver16},
            {Heard("KRV20-1A2B", kGatewayBssid, 11, -42, true, true),
             Heard("SILENT", kLabBssid, 3, -104), Heard("HOME", kHomeBssid, 6, -62, false)});
  // The card is joined to an ad hoc network first, so there is a state for the scan to disturb and
  // put back.
  NetworkRecord home = Network("HOME", 6, 0, 1);
  ASSERT_EQ(lib().setConfig(&home), 1);

  SurveyEntry entries[32];
  std::memset(static_cast<void*>(entries), 0xEE, sizeof entries);
  std::uint32_t count = 32;
  ASSERT_EQ(lib().survey(entries, &count, 1), 1);
  // Three networks are in reach, but SILENT at -104 dBm lies below the -100 from which the signal
  // counts, so its row is left out.
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(entries[0].ssid), entries[0].ssidLength),
            "KRV20-1A2B");
  EXPECT_EQ(entries[0].ssid[10], 0);
  EXPECT_EQ(entries[0].channel, 11);
  EXPECT_EQ(entries[0].signal, 58) << "the table's signal word: dBm above -100";
  EXPECT_EQ(entries[0].privacy, 1);
  EXPECT_EQ(entries[0].reserved, 3);
  EXPECT_EQ(entries[0].infrastructure, 1);
  EXPECT_EQ(entries[0].beaconInterval.Get(), 100);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(entries[1].ssid), entries[1].ssidLength), "HOME");
  EXPECT_EQ(entries[1].infrastructure, 0);
  EXPECT_EQ(entries[1].privacy, 0);
  EXPECT_EQ(entries[2].channel, 0xEE) << "nothing written past the count";

  const auto association = CardAssociation();
  EXPECT_EQ(association.linkState, 5);
  EXPECT_EQ(association.bssid, kHomeBssid);
  EXPECT_EQ(CardSettings().at("rateWord"), 8) << "restored at 11 Mbit/s";
  EXPECT_EQ(CardSettings().value("cardMode", 0), 1) << "the card mode the scan changed is back";
}

TEST_F(PrismCardTest, NewerSurveyLeavesOutTheDriversLastItem) {
  OpenWorld(
      {kDriver20, {{"scanCapability", 1037}}},
      {Heard("KRV20-1A2B", kGatewayBssid, 11, -42, true, true), Heard("HOME", kHomeBssid, 6, -62),
       Heard("CAFE", kCafeBssid, 1, -81, false), Heard("LAB", kLabBssid, 9, -66)});
  SurveyEntry entries[32];
  std::memset(static_cast<void*>(entries), 0xEE, sizeof entries);
  std::uint32_t count = 32;
  ASSERT_EQ(lib().survey(entries, &count, 1), 1);
  ASSERT_EQ(count, 4u) << "the driver's list holds 5 items";
  EXPECT_EQ(std::string(reinterpret_cast<char*>(entries[3].ssid), entries[3].ssidLength), "LAB");
  EXPECT_EQ(entries[0].signal, 58) << "RSSI -42 + 100";
  EXPECT_EQ(entries[2].signal, 19) << "RSSI -81 + 100";
  EXPECT_EQ(entries[0].privacy, 1);
  EXPECT_EQ(0, std::memcmp(entries[0].bssid, kGatewayBssid.data(), 6));
  EXPECT_EQ(entries[2].infrastructure, 0);
  EXPECT_EQ(entries[1].beaconInterval.Get(), 100);
  // This scan does not fill in the channel or the reserved byte, so a caller must not take them
  // from its rows; the older scan sets both.
  EXPECT_EQ(entries[0].channel, 0xEE) << "channel left as the caller set it";
  EXPECT_EQ(entries[0].reserved, 0xEE);
}

TEST_F(PrismCardTest, SurveyHonoursTheCapacityAndModeZeroAnswersFromTheLastResult) {
  for (const nlohmann::json& card :
       {nlohmann::json::object(), nlohmann::json{{"scanCapability", 2000}}}) {
    SCOPED_TRACE(card.dump());
    OpenWorld({kDriver17, card}, {Heard("A", kGatewayBssid, 1, -58), Heard("B", kHomeBssid, 2, -58),
                                  Heard("C", kCafeBssid, 3, -58), Heard("D", kLabBssid, 4, -58),
                                  Heard("E", kCardMac, 5, -58)});
    NetworkRecord joined = Network("A", 1, 1);
    ASSERT_EQ(lib().setConfig(&joined), 1);
    SurveyEntry entries[8];
    std::memset(static_cast<void*>(entries), 0xEE, sizeof entries);
    // count is the capacity going in and the number of rows coming out, so it has to be set again
    // before each call.
    std::uint32_t count = 2;
    ASSERT_EQ(lib().survey(entries, &count, 1), 1);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(entries[2].ssidLength, 0xEE);

    // With one network left, the two modes can be told apart. Mode 0 still gives 2 rows though 8
    // would fit, so the kept result is the one already cut to the capacity of 2; mode 1 scans
    // again and gives 1.
    ChangeCard([](sim::World& world) { world.networks.resize(1); });
    count = 8;
    ASSERT_EQ(lib().survey(entries, &count, 0), 1);
    EXPECT_EQ(count, 2u) << "the kept result";
    EXPECT_EQ(entries[1].ssid[0], 'B');
    count = 8;
    ASSERT_EQ(lib().survey(entries, &count, 1), 1);
    EXPECT_EQ(count, 1u) << "a fresh scan hears only the joined network now";
  }
}

TEST_F(PrismCardTest, ScanTableLengthBeyondTheBufferIsBounded) {
  std::vector<sim::HeardNetwork> networks;
  for (std::uint8_t i = 0; i < 3; ++i) {
    sim::MacAddress bssid = kLabBssid;
    bssid[5] = i;
    networks.push_back(Heard("NET" + std::to_string(i), bssid, 1, -70));
  }
  // The driver's table states its own length. A value far beyond the table still gives the 3
  // networks that are there, while 0 and 2 succeed with no rows.
  for (std::uint32_t lengthWord : {65535u, 0u, 2u}) {
    SCOPED_TRACE(lengthWord);
    OpenWorld({kDriver16, {{"scanTableLengthWord", lengthWord}}}, networks);
    NetworkRecord joined = Network("NET0", 1, 1);
    ASSERT_EQ(lib().setConfig(&joined), 1);
    SurveyEntry entries[64]{};
    std::uint32_t count = 64;
    ASSERT_EQ(lib().survey(entries, &count, 1), 1);
    EXPECT_EQ(count, lengthWord == 65535u ? 3u : 0u);
  }
}

TEST_F(PrismCardTest, SecondOlderSurveyIsRefusedWhileOneRuns) {
  OpenWorld({kDriver16}, {Heard("KRV20-1A2B", kGatewayBssid, 11, -42)});
  NetworkRecord joined = Network("KRV20-1A2B", 11, 1);
  ASSERT_EQ(lib().setConfig(&joined), 1);
  reentrantResult = -1;
  // The first wait of the survey below takes this flag and calls survey again from inside it. The
  // second call returns 0, and the first one still finishes with its row.
  reenterSurvey = true;
  SurveyEntry entries[32]{};
  std::uint32_t count = 32;
  ASSERT_EQ(lib().survey(entries, &count, 1), 1);
  EXPECT_EQ(reentrantResult, 0);
  EXPECT_EQ(count, 1u);
  count = 32;
  EXPECT_EQ(lib().survey(entries, &count, 1), 1) << "the flag is cleared afterwards";
}

TEST_F(PrismCardTest, FailedOlderSurveyLeavesNoSurveyBusy) {
  OpenWorld({kDriver16}, {Heard("HOME", kHomeBssid, 6, -62)});
  NetworkRecord joined = Network("HOME", 6, 1);
  ASSERT_EQ(lib().setConfig(&joined), 1);
  ChangeCard([](sim::World& world) {
    world.adapters.at(1).card->settings["failOids"] = {0xFF010181u};  // the card's records
  });
  SurveyEntry entries[32]{};
  std::uint32_t count = 32;
  EXPECT_EQ(lib().survey(entries, &count, 1), 0);
  EXPECT_EQ(CardSettings().value("ssidHex", ""), "484F4D45") << "the card was not touched";
  // The failure is lifted and the same call made again: it could not succeed if the failed survey
  // had left the library marked as busy.
  ChangeCard([](sim::World& world) { world.adapters.at(1).card->settings.erase("failOids"); });
  count = 32;
  EXPECT_EQ(lib().survey(entries, &count, 1), 1);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(lib().survey(nullptr, &count, 1), 0);
  EXPECT_EQ(lib().survey(entries, nullptr, 1), 0);
}

}  // namespace
