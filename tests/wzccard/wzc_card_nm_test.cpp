// WzcCard on a Linux PC without a simulated world: the built library loaded by file name, over
// the NDIS request library's NetworkManager backend, against a mock NetworkManager on a private
// bus. The backend is chosen once per process, so one story runs in one test.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "cardlib/wlan_api.h"
#include "cardlib/wlan_records.h"
#include "platform/network_manager/nm_client.h"
#include "platform/registry_store.h"
#include "tests/support/bound_entry.h"
#include "tests/support/nm_mock.h"

namespace showcast::wzccard {
namespace {

namespace fs = std::filesystem;
using showcast::testing::BindEntry;

// The join test looks this key up in the registry file at its end and expects it to be absent.
constexpr const char* kClassKey =
    "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Class\\"
    "{4D36E972-E325-11CE-BFC1-08002BE10318}";

// The entry points of the loaded library, null until Load() binds them. Taking each type from the
// header's declaration with decltype keeps the signatures in step with it, and since the operand
// is never evaluated, the test needs no link against the library.
struct Api {
  decltype(&WLAN_Open_Adapter) open = nullptr;
  decltype(&WLAN_Get_Info) getInfo = nullptr;
  decltype(&WLAN_Set_Config) setConfig = nullptr;
  decltype(&WLAN_Get_Site_Survey) getSurvey = nullptr;
  decltype(&WLAN_Get_Mac_Info) mac = nullptr;
  decltype(&WLAN_Get_Link_Speed) linkSpeed = nullptr;
};

// Goes by the stored length, not by a terminating zero, since an SSID may fill its field or
// contain zero bytes.
std::string SsidOf(const std::uint8_t* bytes, std::uint8_t length) {
  return {reinterpret_cast<const char*>(bytes), length};
}

// A record that names a network and nothing else: every other field stays zero, and no key is
// given. The name is copied unchecked, so it must fit record.ssid. Pass 1 as `infrastructure` for
// an access point's network; the survey reports 0 for an ad hoc one.
cardlib::NetworkRecord NetworkFor(const std::string& ssid, std::uint8_t infrastructure) {
  cardlib::NetworkRecord record{};
  record.infrastructure = infrastructure;
  std::memcpy(record.ssid, ssid.data(), ssid.size());
  record.ssidLength = static_cast<std::uint8_t>(ssid.size());
  return record;
}

// Returns the first entry with that exact name, or null. The pointer goes into the caller's array,
// so it lasts only as long as that array, and `count` must be the number the survey wrote back,
// not the capacity.
const cardlib::SurveyEntry* Heard(const cardlib::SurveyEntry* entries, std::uint32_t count,
                                  const std::string& ssid) {
  for (std::uint32_t i = 0; i < count; ++i) {
    if (SsidOf(entries[i].ssid, entries[i].ssidLength) == ssid) return &entries[i];
  }
  return nullptr;
}

// Filters a copy of the list, so the mock keeps its connections. What is left is what a join made;
// saved connections such as home-uuid drop out.
std::vector<testing::MockConnection> VolatileConnections(testing::NmMock& mock) {
  auto connections = mock.Connections();
  std::erase_if(connections, [](const testing::MockConnection& c) { return !c.isVolatile; });
  return connections;
}

// The NDIS request library stays loaded once loaded and keeps the NetworkManager it met first, so
// each case needs a process of its own, as ctest runs it.
class WzcCardOverNetworkManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(mock_.ok()) << mock_.error();
    // Has to come before Load(): a library already bound to another NetworkManager would not turn
    // to the mock afterwards.
    mock_.UseForThisProcess();
    ::unsetenv("SHOWCAST_WORLD");
    // The process id keeps test processes running side by side apart; the removal below clears
    // what an earlier process with the same id may have left.
    folder_ = fs::temp_directory_path() / ("wzc_nm_" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    registryPath_ = (folder_ / "registry.json").string();
    ::setenv("SHOWCAST_REGISTRY", registryPath_.c_str(), 1);
  }

  void TearDown() override {
    // Null when the test ended before Load() or when dlopen failed; TearDown runs in those cases
    // too.
    if (library_ != nullptr) dlclose(library_);
    fs::remove_all(folder_);
  }

  // Called from the test body and not from SetUp, so that each test can first give the mock its
  // devices, networks and active connection. RTLD_NOW makes an unresolved function fail here
  // instead of at its first call.
  void Load() {
    library_ = dlopen(SHOWCAST_WZCCARD_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
    BindEntry(library_, "WLAN_Open_Adapter", api_.open);
    BindEntry(library_, "WLAN_Get_Info", api_.getInfo);
    BindEntry(library_, "WLAN_Set_Config", api_.setConfig);
    BindEntry(library_, "WLAN_Get_Site_Survey", api_.getSurvey);
    BindEntry(library_, "WLAN_Get_Mac_Info", api_.mac);
    BindEntry(library_, "WLAN_Get_Link_Speed", api_.linkSpeed);
  }

  testing::NmMock mock_;
  fs::path folder_;
  std::string registryPath_;
  void* library_ = nullptr;
  Api api_;
};

TEST_F(WzcCardOverNetworkManagerTest, FindsTheDeviceSurveysJoinsAndGoesBackHome) {
  // Added first and unmanaged, so opening the adapter has to pass over it and settle on wlan0.
  mock_.AddWifiDevice("wlan1", "02:00:00:00:00:09", /*managed=*/false);
  const std::string wlan0 = mock_.AddWifiDevice("wlan0", "02:00:00:00:00:01");
  ASSERT_FALSE(wlan0.empty());
  mock_.AddAccessPoint(wlan0, {.ssid = "HomeNet",
                               .bssid = "02:00:00:00:00:0A",
                               .strengthPercent = 80,
                               .frequencyMhz = 2412,
                               .security = testing::MockSecurity::kWpa2});
  mock_.AddAccessPoint(wlan0, {.ssid = "KRV20-Hall",
                               .bssid = "02:00:00:00:00:0B",
                               .strengthPercent = 100,
                               .frequencyMhz = 2462});
  mock_.AddAccessPoint(wlan0, {.ssid = "KRV20-Desk",
                               .bssid = "02:00:00:00:00:0C",
                               .strengthPercent = 50,
                               .frequencyMhz = 5260,
                               .security = testing::MockSecurity::kWep,
                               .adhoc = true});
  mock_.AddConnection({.uuid = "home-uuid",
                       .id = "Home",
                       .ssid = "HomeNet",
                       .security = testing::MockSecurity::kWpa2,
                       .secret = "passphrase"});
  {
    // The user is on the home network before the program starts.
    nm::Outcome outcome;
    auto client = nm::Connect(outcome);
    ASSERT_NE(client, nullptr) << nm::DescribeRefusal(outcome);
    ASSERT_TRUE(client->Activate(wlan0, "home-uuid").ok());
  }
  Load();

  cardlib::AdapterDescriptor descriptor{};
  ASSERT_EQ(api_.open(&descriptor), 1);
  EXPECT_STREQ(descriptor.description, "NetworkManager Wi-Fi device wlan0");
  EXPECT_STREQ(descriptor.serviceName, "wlan0");
  cardlib::MacRecord mac{};
  ASSERT_EQ(api_.mac(&mac), 1);
  EXPECT_EQ(std::vector<std::uint8_t>(mac.mac, mac.mac + 6),
            (std::vector<std::uint8_t>{0x02, 0, 0, 0, 0, 0x01}));

  cardlib::SurveyEntry entries[32]{};
  std::uint32_t count = 32;
  // `count` goes in as the capacity of the array and comes back as the number of entries, here the
  // three access points added to wlan0.
  ASSERT_EQ(api_.getSurvey(entries, &count, 1), 1);
  ASSERT_EQ(count, 3u);
  const cardlib::SurveyEntry* hall = Heard(entries, count, "KRV20-Hall");
  ASSERT_NE(hall, nullptr);
  EXPECT_EQ(std::vector<std::uint8_t>(hall->bssid, hall->bssid + 6),
            (std::vector<std::uint8_t>{0x02, 0, 0, 0, 0, 0x0B}));
  // From 2462 MHz: (2462 - 2407) / 5 = 11.
  EXPECT_EQ(hall->channel, 11);
  EXPECT_EQ(hall->privacy, 0);
  EXPECT_EQ(hall->infrastructure, 1);
  EXPECT_EQ(hall->signal, 55) << "-40 dBm, shifted by the survey's 95";
  const cardlib::SurveyEntry* desk = Heard(entries, count, "KRV20-Desk");
  ASSERT_NE(desk, nullptr);
  // In the 5 GHz band channels count from 5000 MHz: (5260 - 5000) / 5 = 52.
  EXPECT_EQ(desk->channel, 52);
  EXPECT_NE(desk->privacy, 0);
  EXPECT_EQ(desk->infrastructure, 0);
  // -70 + 95 = 25, the same shift that turns the -40 dBm of the 100 % network into 55.
  EXPECT_EQ(desk->signal, 25) << "-70 dBm at 50 %";

  cardlib::NetworkRecord gateway = NetworkFor("KRV20-Hall", 1);
  ASSERT_EQ(api_.setConfig(&gateway), 1);
  const auto joined = VolatileConnections(mock_);
  ASSERT_EQ(joined.size(), 1u);
  EXPECT_EQ(joined[0].ssid, "KRV20-Hall");
  EXPECT_EQ(joined[0].mode, "infrastructure");
  EXPECT_TRUE(joined[0].keyMgmt.empty());
  cardlib::NetworkRecord info{};
  // Read straight after the join with no wait, so setConfig may return 1 only once the link is up.
  ASSERT_EQ(api_.getInfo(&info), 1);
  EXPECT_EQ(SsidOf(info.ssid, info.ssidLength), "KRV20-Hall");
  EXPECT_EQ(info.linkState, cardlib::kLinkConnected);
  EXPECT_EQ(info.infrastructure, 1);
  EXPECT_EQ(info.channel, 11);

  // The exit sequence puts the card back with the record it read at start.
  cardlib::NetworkRecord home = NetworkFor("HomeNet", 1);
  // The record carries no passphrase although HomeNet is WPA2, so the way back has to be the saved
  // connection; the check for home-uuid below tells it from a new one made for the same SSID.
  ASSERT_EQ(api_.setConfig(&home), 1);
  EXPECT_TRUE(VolatileConnections(mock_).empty()) << "the gateway's connection went with it";
  const auto device = mock_.Device(wlan0);
  ASSERT_TRUE(device);
  EXPECT_EQ(device->activeUuid, "home-uuid");

  // A refused join fails and leaves the device where it is.
  mock_.RefuseChanges(true);
  ASSERT_EQ(api_.setConfig(&gateway), 0);
  // The refusal must not leave a half-made connection behind either.
  EXPECT_TRUE(VolatileConnections(mock_).empty());
  EXPECT_EQ(mock_.Device(wlan0)->activeUuid, "home-uuid");

  std::string error;
  // A second store opened on the same path shows what was written to the file, not what the
  // library holds in memory.
  auto registry = platform::RegistryStore::Open(registryPath_, error);
  ASSERT_TRUE(registry) << error;
  EXPECT_FALSE(registry->KeyExists(kClassKey)) << "the class key view reached the file";
}

// A laptop on no network still hears the gateways around it: the survey runs and lists them.
TEST_F(WzcCardOverNetworkManagerTest, ADeviceOnNoNetworkSurveysTheNetworksItHears) {
  const std::string wlan0 = mock_.AddWifiDevice("wlan0", "02:00:00:00:00:01");
  ASSERT_FALSE(wlan0.empty());
  mock_.AddAccessPoint(wlan0, {.ssid = "KRV20-Hall", .bssid = "02:00:00:00:00:0B"});
  // No connection was activated before this, so the library meets a device without a link.
  Load();
  cardlib::AdapterDescriptor descriptor{};
  ASSERT_EQ(api_.open(&descriptor), 1);
  EXPECT_GT(api_.linkSpeed(), 0) << "the nominal rate of what it hears";
  cardlib::SurveyEntry entries[32]{};
  std::uint32_t count = 32;
  ASSERT_EQ(api_.getSurvey(entries, &count, 1), 1);
  ASSERT_EQ(count, 1u);
  EXPECT_NE(Heard(entries, count, "KRV20-Hall"), nullptr);
  cardlib::NetworkRecord info{};
  // The return value is left unchecked: whether or not the call succeeds, the record must not
  // claim a connection.
  api_.getInfo(&info);
  EXPECT_NE(info.linkState, cardlib::kLinkConnected);
}

}  // namespace
}  // namespace showcast::wzccard
