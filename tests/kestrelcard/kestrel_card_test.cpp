// KestrelCard through its exports, over the Atmel card of a simulated PC.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cardlib/wlan_api.h"
#include "cardlib/wlan_records.h"
#include "sim/world_file.h"
#include "tests/sim/world_env.h"
#include "tests/support/bound_entry.h"

namespace showcast::cardlib {
namespace {

using showcast::testing::BoundEntry;

const sim::MacAddress kCardMac{0x00, 0x04, 0x25, 0x10, 0x20, 0x30};
const sim::MacAddress kGateway{0x02, 0x00, 0x5A, 0x44, 0x55, 0x66};
const sim::MacAddress kLocked{0x00, 0x0B, 0x6B, 0x01, 0x02, 0x03};

// Starts from a copy of a record that getInfo_ filled, so fields not set here keep the card's own
// values. The name field is zeroed first so that no tail of a longer earlier name stays behind the
// new one. The ssid has to fit record.ssid.
NetworkRecord Joining(NetworkRecord record, const std::string& ssid, std::uint8_t infrastructure,
                      std::uint8_t channel) {
  std::memset(record.ssid, 0, sizeof record.ssid);
  std::memcpy(record.ssid, ssid.data(), ssid.size());
  record.ssidLength = static_cast<std::uint8_t>(ssid.size());
  record.infrastructure = infrastructure;
  record.channel = channel;
  return record;
}

// The first four bytes are those of the LOCKED network's key in OpenAtmel, so lastByte alone
// decides the match: 0xE5 gives the right key, 0xE6 a wrong one. keyIndex is both the slot filled
// and the slot selected, and must be a valid index into keys.
WepRecord Wep64(std::uint8_t keyIndex, std::uint8_t lastByte) {
  WepRecord wep{};
  wep.keyIndex = keyIndex;
  wep.wepMode = 1;
  const std::uint8_t key[5] = {0xA1, 0xB2, 0xC3, 0xD4, lastByte};
  std::memcpy(wep.keys[keyIndex], key, sizeof key);
  std::memset(wep.keys[keyIndex] + 5, 0xFF, 8);  // past a 64-bit key: ignored
  return wep;
}

// Loads the library for each test and drives it through function pointers. A test describes a PC
// with OpenAtmel, acts through the pointers, and reads the outcome either from the library's
// records or, with CardAssociation, from the world file itself.
class KestrelCardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    library_ = dlopen(KESTRELCARD_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    // A fatal failure here skips the test body, yet TearDown still runs, which is why it checks
    // library_ first.
    ASSERT_NE(library_, nullptr) << dlerror();
    // decltype takes the signature from the header, so calls through these pointers are checked
    // against the declared API at compile time.
    open_ = BoundEntry<decltype(&::WLAN_Open_Adapter)>(library_, "WLAN_Open_Adapter");
    close_ = BoundEntry<decltype(&::WLAN_Close_Adapter)>(library_, "WLAN_Close_Adapter");
    getInfo_ = BoundEntry<decltype(&::WLAN_Get_Info)>(library_, "WLAN_Get_Info");
    setConfig_ = BoundEntry<decltype(&::WLAN_Set_Config)>(library_, "WLAN_Set_Config");
    getWep_ = BoundEntry<decltype(&::WLAN_Get_WEP_Info)>(library_, "WLAN_Get_WEP_Info");
    setWep_ = BoundEntry<decltype(&::WLAN_Set_WEP_Config)>(library_, "WLAN_Set_WEP_Config");
    survey_ = BoundEntry<decltype(&::WLAN_Get_Site_Survey)>(library_, "WLAN_Get_Site_Survey");
    version_ = BoundEntry<decltype(&::WLAN_Get_Version_Info)>(library_, "WLAN_Get_Version_Info");
    mac_ = BoundEntry<decltype(&::WLAN_Get_Mac_Info)>(library_, "WLAN_Get_Mac_Info");
  }
  void TearDown() override {
    if (library_ == nullptr) return;
    // close_ points into the library, so it has to run before dlclose. It also runs after a test
    // whose open was refused.
    close_();
    dlclose(library_);
  }

  // Writes a world with one Atmel card and two networks, then opens the adapter; the world has to
  // be written before open_ looks for the card. The tests join ATMELADHOC, on channel 10, with
  // infrastructure 0 and LOCKED, on channel 4, with infrastructure 1. A failed ASSERT here leaves
  // only this helper, not the calling test.
  void OpenAtmel(std::uint32_t driverVersion,
                 nlohmann::json settings = {
                     {"ssid", "HOME"}, {"infrastructure", 1}, {"channel", 1}}) {
    sim::WorldBuilder builder;
    builder.Family(sim::WindowsFamily::kWin9x);
    auto card = sim::MakeWirelessAdapter("0000", "ATMELWL", "Atmel USB WLAN", kCardMac, "atmel");
    card.card->driverVersion = driverVersion;
    card.card->firmwareVersion = 0x01020304;
    card.card->settings = std::move(settings);
    builder.Adapter(std::move(card));
    sim::HeardNetwork adHoc{"ATMELADHOC", kGateway, 10, false, false, 0, 100};
    adHoc.rssi = -62;
    sim::HeardNetwork locked{"LOCKED", kLocked, 4, true, true, 0, 100};
    locked.rssi = -71;
    locked.wepKey = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5};
    builder.Network(adHoc).Network(locked);
    worldPath_ = testing::WriteProcessWorld(builder);
    AdapterDescriptor descriptor{};
    ASSERT_EQ(open_(&descriptor), 1);
    EXPECT_STREQ(descriptor.description, "Atmel USB WLAN");
    EXPECT_STREQ(descriptor.serviceName, "ATMELWL");
  }

  // Loads the world file again, so it shows what was stored there rather than what the library
  // reports. An unreadable file fails the test and yields a default association, so the empty
  // result is not dereferenced.
  sim::Association CardAssociation() const {
    std::string error;
    const auto world = sim::WorldFile(worldPath_).Load(error);
    EXPECT_TRUE(world) << error;
    return world ? world->adapters.at(0).card->association : sim::Association{};
  }

  std::string worldPath_;
  void* library_ = nullptr;
  decltype(&::WLAN_Open_Adapter) open_ = nullptr;
  decltype(&::WLAN_Close_Adapter) close_ = nullptr;
  decltype(&::WLAN_Get_Info) getInfo_ = nullptr;
  decltype(&::WLAN_Set_Config) setConfig_ = nullptr;
  decltype(&::WLAN_Get_WEP_Info) getWep_ = nullptr;
  decltype(&::WLAN_Set_WEP_Config) setWep_ = nullptr;
  decltype(&::WLAN_Get_Site_Survey) survey_ = nullptr;
  decltype(&::WLAN_Get_Version_Info) version_ = nullptr;
  decltype(&::WLAN_Get_Mac_Info) mac_ = nullptr;
};

// A wireless card is present, but not an Atmel one, so finding some adapter is not enough for
// open_. With nothing opened, getInfo_ has to report failure as well.
TEST_F(KestrelCardTest, OpenFailsWithoutAnAtmelCard) {
  sim::WorldBuilder builder;
  builder.Adapter(sim::MakeWirelessAdapter("0000", "WLAGS51", "ORiNOCO", kCardMac, "orinoco"));
  testing::WriteProcessWorld(builder);
  AdapterDescriptor descriptor{};
  EXPECT_EQ(open_(&descriptor), 0);
  NetworkRecord record{};
  EXPECT_EQ(getInfo_(&record), 0);
}

TEST_F(KestrelCardTest, VersionFirstByteIsZeroOnlyForAnOldDriver) {
  // Versions are split one byte per field from the top: driver 0x00070100 gives 0 and 7 in the
  // first two fields, and firmware 0x01020304 gives 1 in firmware[0] and 4 in firmware[3].
  OpenAtmel(0x00070100);
  VersionRecord old{};
  ASSERT_EQ(version_(&old), 1);
  EXPECT_EQ(old.driver[0], 0);
  EXPECT_EQ(old.driver[1], 7);
  EXPECT_EQ(old.firmware[0].Get(), 1u);
  EXPECT_EQ(old.firmware[3].Get(), 4u);
  close_();
  OpenAtmel(0x02000500);
  VersionRecord current{};
  ASSERT_EQ(version_(&current), 1);
  EXPECT_EQ(current.driver[0], 2);
}

TEST_F(KestrelCardTest, ConfigRoundTripJoinsTheAdHocNetwork) {
  OpenAtmel(0x02000500);
  NetworkRecord home{};
  ASSERT_EQ(getInfo_(&home), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(home.ssid), home.ssidLength), "HOME");
  EXPECT_EQ(home.linkState, kLinkNotConnected);
  // Asks for channel 1 while the ad hoc network is on 10. setConfig_ still returns 1: its result
  // says the settings were taken, not that the card joined.
  NetworkRecord elsewhere = Joining(home, "ATMELADHOC", 0, 1);
  ASSERT_EQ(setConfig_(&elsewhere), 1);
  NetworkRecord joined{};
  ASSERT_EQ(getInfo_(&joined), 1);
  EXPECT_EQ(joined.linkState, kLinkNotConnected) << "an ad hoc card on another channel";

  NetworkRecord adHoc = Joining(home, "ATMELADHOC", 0, 10);
  ASSERT_EQ(setConfig_(&adHoc), 1);
  ASSERT_EQ(getInfo_(&joined), 1);
  EXPECT_EQ(joined.infrastructure, 0);
  EXPECT_EQ(joined.linkState, kLinkConnected);
  EXPECT_EQ(std::memcmp(joined.bssid, kGateway.data(), 6), 0);
  EXPECT_EQ(joined.signal, 76) << "-62 dBm: two points per dB above -100";

  SurveyEntry entries[4]{};
  // count carries the room in entries on the way in and the number of networks on the way out, so
  // 4 becomes 2.
  std::uint32_t count = 4;
  ASSERT_EQ(survey_(entries, &count, 1), 1);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(entries[0].channel, 10);
  // (-62 + 100) * 2 = 76, and for the second entry (-71 + 100) * 2 = 58. The stronger network was
  // also added to the world first, so this order fits either rule.
  EXPECT_EQ(entries[0].signal, 76);
  EXPECT_EQ(entries[1].signal, 58) << "-71 dBm";
  MacRecord mac{};
  ASSERT_EQ(mac_(&mac), 1);
  EXPECT_EQ(std::memcmp(mac.mac, kCardMac.data(), 6), 0);
}

// The card joins a privacy network only with WEP on; frames pass only with the network's key in
// the default slot, and a new key on the joined card is judged at once.
TEST_F(KestrelCardTest, WepKeyDecidesWhetherFramesPassOnAPrivacyNetwork) {
  OpenAtmel(0x02000500);
  NetworkRecord home{};
  ASSERT_EQ(getInfo_(&home), 1);
  NetworkRecord locked = Joining(home, "LOCKED", 1, 1);
  ASSERT_EQ(setConfig_(&locked), 1);
  EXPECT_EQ(CardAssociation().linkState, kLinkNotConnected) << "WEP off";

  WepRecord rightKey = Wep64(1, 0xE5);
  ASSERT_EQ(setWep_(&rightKey), 1);
  // The join is asked for again, because the attempt above was made with WEP off.
  ASSERT_EQ(setConfig_(&locked), 1);
  auto association = CardAssociation();
  EXPECT_EQ(association.linkState, kLinkConnected);
  EXPECT_EQ(association.channel, 4) << "the card follows the access point's channel";
  EXPECT_TRUE(association.framesPass);

  // Only the last key byte differs from the network's key. No setConfig_ follows, so the change in
  // framesPass comes from setWep_ alone.
  WepRecord wrongKey = Wep64(1, 0xE6);
  ASSERT_EQ(setWep_(&wrongKey), 1);
  association = CardAssociation();
  EXPECT_EQ(association.linkState, kLinkConnected) << "open system: associated all the same";
  EXPECT_FALSE(association.framesPass);

  // A zeroed record has wepMode 0, and turning WEP off ends the association without another
  // setConfig_.
  WepRecord off{};
  ASSERT_EQ(setWep_(&off), 1);
  EXPECT_EQ(CardAssociation().linkState, kLinkNotConnected);
}

// Key text damaged in the world reads as a wrong key, not as a failure inside the library.
TEST_F(KestrelCardTest, DamagedStoredKeysJoinWithoutPassingFrames) {
  // The key text is 10 + 94 = 104 digits, four slots of 13 bytes. ZZ is not hexadecimal and reads
  // as 0x00, so the first key becomes A1 B2 C3 D4 00, while LOCKED expects E5 at the end.
  OpenAtmel(0x02000500, {{"ssid", "HOME"},
                         {"wepMode", 1},
                         {"keyIndex", 0},
                         {"keys", "A1B2C3D4ZZ" + std::string(94, '0')}});
  WepRecord wep{};
  ASSERT_EQ(getWep_(&wep), 1);
  const std::uint8_t damaged[5] = {0xA1, 0xB2, 0xC3, 0xD4, 0x00};
  EXPECT_EQ(std::memcmp(wep.keys[0], damaged, 5), 0);
  NetworkRecord home{};
  ASSERT_EQ(getInfo_(&home), 1);
  NetworkRecord locked = Joining(home, "LOCKED", 1, 4);
  ASSERT_EQ(setConfig_(&locked), 1);
  EXPECT_EQ(CardAssociation().linkState, kLinkConnected);
  EXPECT_FALSE(CardAssociation().framesPass);
}

TEST_F(KestrelCardTest, WepSettingsRoundTrip) {
  OpenAtmel(0x02000500);
  WepRecord wep{};
  wep.keyIndex = 2;
  wep.authMode.Set(1);
  wep.wepMode = 2;
  std::memset(wep.keys[2], 0x5A, sizeof wep.keys[2]);
  ASSERT_EQ(setWep_(&wep), 1);
  WepRecord read{};
  ASSERT_EQ(getWep_(&read), 1);
  EXPECT_EQ(read.keyIndex, 2);
  EXPECT_EQ(read.authMode.Get(), 1u);
  EXPECT_EQ(read.wepMode, 2);
  // Compares all slots, so the ones left zero must come back zero too, not just the filled slot 2.
  EXPECT_EQ(std::memcmp(read.keys, wep.keys, sizeof wep.keys), 0);
  // Slots run from 0 to 3, so 4 is the first index past the end.
  wep.keyIndex = 4;
  EXPECT_EQ(setWep_(&wep), 0);
}

}  // namespace
}  // namespace showcast::cardlib
