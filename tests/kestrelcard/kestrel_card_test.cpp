// KestrelCard through its exports, over the Atmel card of a simulated PC.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cardlib/wlan_api.h"
#include "cardlib/wlan_records.h"
#include "tests/sim/world_env.h"
#include "tests/support/bound_entry.h"

namespace showcast::cardlib {
namespace {

using showcast::testing::BoundEntry;

const sim::MacAddress kCardMac{0x00, 0x04, 0x25, 0x10, 0x20, 0x30};
const sim::MacAddress kGateway{0x02, 0x00, 0x5A, 0x44, 0x55, 0x66};

class KestrelCardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    library_ = dlopen(KESTRELCARD_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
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
    close_();
    dlclose(library_);
  }

  void OpenAtmel(std::uint32_t driverVersion) {
    sim::WorldBuilder builder;
    builder.Family(sim::WindowsFamily::kWin9x);
    auto card = sim::MakeWirelessAdapter("0000", "ATMELWL", "Atmel USB WLAN", kCardMac, "atmel");
    card.card->driverVersion = driverVersion;
    card.card->firmwareVersion = 0x01020304;
    card.card->settings = {{"ssid", "HOME"}, {"infrastructure", 1}, {"channel", 1}};
    builder.Adapter(std::move(card));
    builder.Network({"ATMELADHOC", kGateway, 10, false, false, 80, 100});
    testing::WriteProcessWorld(builder);
    AdapterDescriptor descriptor{};
    ASSERT_EQ(open_(&descriptor), 1);
    EXPECT_STREQ(descriptor.description, "Atmel USB WLAN");
    EXPECT_STREQ(descriptor.serviceName, "ATMELWL");
  }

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
  NetworkRecord adHoc = home;
  std::memset(adHoc.ssid, 0, sizeof adHoc.ssid);
  std::memcpy(adHoc.ssid, "ATMELADHOC", 10);
  adHoc.ssidLength = 10;
  adHoc.infrastructure = 0;
  ASSERT_EQ(setConfig_(&adHoc), 1);
  NetworkRecord joined{};
  ASSERT_EQ(getInfo_(&joined), 1);
  EXPECT_EQ(joined.infrastructure, 0);
  EXPECT_EQ(joined.linkState, kLinkConnected);
  EXPECT_EQ(std::memcmp(joined.bssid, kGateway.data(), 6), 0);

  SurveyEntry entries[4]{};
  std::uint32_t count = 4;
  ASSERT_EQ(survey_(entries, &count, 1), 1);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(entries[0].channel, 10);
  MacRecord mac{};
  ASSERT_EQ(mac_(&mac), 1);
  EXPECT_EQ(std::memcmp(mac.mac, kCardMac.data(), 6), 0);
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
  EXPECT_EQ(std::memcmp(read.keys, wep.keys, sizeof wep.keys), 0);
  wep.keyIndex = 4;
  EXPECT_EQ(setWep_(&wep), 0);
}

}  // namespace
}  // namespace showcast::cardlib
