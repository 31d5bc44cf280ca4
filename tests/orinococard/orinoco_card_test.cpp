// OrinocoCard through its exports, over the client API library and the ORiNOCO card of a
// simulated PC.
#include "sim/orinoco_card.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <cstring>
#include <string>
#include <vector>

#include "cardlib/wlan_api.h"
#include "cardlib/wlan_records.h"
#include "platform/registry_store.h"
#include "sim/world_file.h"
#include "tests/sim/world_env.h"
#include "tests/support/bound_entry.h"

namespace showcast::cardlib {
namespace {

using showcast::testing::BoundEntry;

using sim::WindowsFamily;

// The card's own address. The three that follow are the BSSIDs of the networks that Pc() puts on
// the air, and the tests compare them to see which one the card joined.
const sim::MacAddress kCardMac{0x00, 0x02, 0x2D, 0x11, 0x22, 0x33};
const sim::MacAddress kHomeAp{0x00, 0x60, 0x1D, 0x01, 0x02, 0x03};
// The 0x02 bit in the first byte marks a locally administered address, the form ad hoc networks
// use; this is the only ad hoc network in Pc().
const sim::MacAddress kGateway{0x02, 0x00, 0x5A, 0x44, 0x55, 0x66};
const sim::MacAddress kOffice{0x00, 0x60, 0x1D, 0x0A, 0x0B, 0x0C};
// Each configuration profile is a subkey below this key, recognised by its ConfigName value.
constexpr const char* kDriverKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\ORiNOCO\\Driver";

// The exports, typed from their declarations in the API header, so a changed signature fails to
// compile here instead of being called wrongly.
struct Entry {
  decltype(&::WLAN_Open_Adapter) open;
  decltype(&::WLAN_Get_Info) getInfo;
  decltype(&::WLAN_Set_Config) setConfig;
  decltype(&::WLAN_Get_WEP_Info) getWep;
  decltype(&::WLAN_Set_WEP_Config) setWep;
  decltype(&::WLAN_Get_Site_Survey) survey;
  decltype(&::TerminateLucent) terminate;
};

// The client libraries loaded in this process, by file name.
std::vector<std::string> LoadedClientLibraries() {
  std::vector<std::string> names;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        // The main program is usually reported with an empty name; it passes through the filter
        // below without a match.
        const std::string path = info->dlpi_name == nullptr ? "" : info->dlpi_name;
        const auto slash = path.rfind('/');
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        if (name.starts_with("libWALUC"))
          static_cast<std::vector<std::string>*>(data)->push_back(name);
        // Zero tells dl_iterate_phdr to go on; another value would stop at the first library.
        return 0;
      },
      &names);
  return names;
}

// The keys have different lengths on purpose: key 1 holds 5 bytes and key 2 holds 13, which the
// WEP tests see as wepMode 1 and 2. The tests that need encryption switch it on themselves.
sim::orinoco::Profile HomeProfile() {
  sim::orinoco::Profile profile;
  profile.configName = "Home";
  profile.desiredSsid = "HOMENET";
  profile.channel = 3;
  profile.keys[0] = {1, 2, 3, 4, 5};
  profile.keys[1] = std::vector<std::uint8_t>(13, 0x42);
  return profile;
}

// A network needs WEP exactly when a key is given, so callers can't describe a private network
// without its key.
sim::HeardNetwork Heard(const char* ssid, const sim::MacAddress& bssid, std::uint8_t channel,
                        bool infrastructure, std::int32_t rssiDbm,
                        std::vector<std::uint8_t> wepKey = {}) {
  // The key's emptiness has to be read here, before the vector is moved from below.
  sim::HeardNetwork network{ssid, bssid, channel, infrastructure, !wepKey.empty(), 0, 100};
  network.rssi = rssiDbm;
  network.wepKey = std::move(wepKey);
  return network;
}

// Loads the library anew for each test and calls it only through its exports. A test builds a
// world with Pc(), passes it to Open(), and then uses Info() and Wep() to read the card's state.
// The registry helpers work on the same store file behind the library's back, which lets a test
// tell what the library reads from the registry and what it asks the driver.
class OrinocoCardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // RTLD_NOW resolves every symbol at once, so a missing function fails here and not in the
    // middle of a test. RTLD_LOCAL keeps the exports out of the global scope; they are reached
    // through the handle alone.
    library_ = dlopen(ORINOCOCARD_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
    // Filled by position, so the order must match the fields of Entry.
    api_ = {BoundEntry<decltype(api_.open)>(library_, "WLAN_Open_Adapter"),
            BoundEntry<decltype(api_.getInfo)>(library_, "WLAN_Get_Info"),
            BoundEntry<decltype(api_.setConfig)>(library_, "WLAN_Set_Config"),
            BoundEntry<decltype(api_.getWep)>(library_, "WLAN_Get_WEP_Info"),
            BoundEntry<decltype(api_.setWep)>(library_, "WLAN_Set_WEP_Config"),
            BoundEntry<decltype(api_.survey)>(library_, "WLAN_Get_Site_Survey"),
            BoundEntry<decltype(api_.terminate)>(library_, "TerminateLucent")};
  }
  void TearDown() override {
    // GoogleTest still runs TearDown after a fatal failure in SetUp, and then the entry points
    // were never bound.
    if (library_ == nullptr) return;
    // Must come before dlclose, which may unmap the function. It is harmless after a test that has
    // already terminated: it then just returns 0.
    api_.terminate();
    dlclose(library_);
  }

  // A PC with a wired adapter first and the ORiNOCO card second, hearing three networks; the
  // office network needs WEP with `officeKey`.
  sim::WorldBuilder Pc(WindowsFamily family, sim::orinoco::Profile profile = HomeProfile(),
                       std::uint32_t txRateMbps = 11,
                       std::vector<std::uint8_t> officeKey = {9, 9, 9, 9, 9},
                       std::int32_t homeRssiDbm = -60) {
    // Positions count here: the card is adapter 1, which the WEP test looks up by index, and the
    // survey test relies on the order in which the networks are added.
    sim::WorldBuilder builder;
    builder.Family(family);
    builder.Adapter(sim::MakeWiredAdapter("0000", "E100B1", "Intel PRO/100", {0, 1, 2, 3, 4, 5}));
    auto card = sim::MakeWirelessAdapter("0001", "WLAGS51", "ORiNOCO PC Card (5 volt)", kCardMac,
                                         sim::orinoco::kKind);
    // The PC has a single profile, so the registry helpers have just one configuration to find.
    card.card->settings = sim::orinoco::MakeSettings({std::move(profile)}, txRateMbps);
    builder.Adapter(std::move(card));
    builder.Network(Heard("HOMENET", kHomeAp, 3, true, homeRssiDbm));
    builder.Network(Heard("KRV20GATEWAY", kGateway, 6, false, -45));
    builder.Network(Heard("OFFICE", kOffice, 11, true, -80, std::move(officeKey)));
    return builder;
  }

  // Puts the registry store in the world's folder and publishes its path in the environment, so it
  // has to run before the library is opened.
  void Write(sim::WorldBuilder& builder) {
    worldPath_ = testing::WriteProcessWorld(builder);
    registryPath_ = (testing::WorldFolder() / "registry.store").string();
    ::setenv("SHOWCAST_REGISTRY", registryPath_.c_str(), 1);
  }

  // The assertion leaves only this helper when the open fails; the calling test carries on and
  // fails at its next check.
  void Open(sim::WorldBuilder builder) {
    Write(builder);
    AdapterDescriptor descriptor{};
    ASSERT_EQ(api_.open(&descriptor), 1);
  }

  // Finds the Home profile by its ConfigName and returns its Encryption text, or an empty string
  // once the subkeys run out. The store is opened on each call, so the result shows what the file
  // holds now.
  std::string EncryptionText() {
    std::string error;
    auto store = platform::RegistryStore::Open(registryPath_, error);
    for (std::size_t i = 0;; ++i) {
      auto subkey = store->SubKeyAt(kDriverKey, i);
      if (!subkey) return {};
      const std::string key = std::string(kDriverKey) + "\\" + *subkey;
      auto name = store->GetValue(key, "ConfigName");
      if (name && std::string(reinterpret_cast<const char*>(name->data.data())) == "Home") {
        auto text = store->GetValue(key, "Encryption");
        return std::string(reinterpret_cast<const char*>(text->data.data()));
      }
    }
  }

  // Edits the stored text directly, without the library. Only character 9 changes; the rest is
  // written back as it was read.
  void SetEncryptionFlag(char flag) {
    std::string text = EncryptionText();
    // Protects the index below, and also stops here when no Home profile was found and the text is
    // empty.
    ASSERT_GT(text.size(), 9u);
    text[9] = flag;
    std::string error;
    auto store = platform::RegistryStore::Open(registryPath_, error);
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    // A REG_SZ value is stored with its terminating zero, and EncryptionText() reads the bytes up
    // to that zero.
    bytes.push_back(0);
    for (std::size_t i = 0;; ++i) {
      auto subkey = store->SubKeyAt(kDriverKey, i);
      // The loop has no bound of its own; this assertion ends it when no subkey has a ConfigName.
      ASSERT_TRUE(subkey);
      const std::string key = std::string(kDriverKey) + "\\" + *subkey;
      if (store->GetValue(key, "ConfigName")) {
        ASSERT_TRUE(store->SetValue(key, "Encryption", platform::kRegSz, bytes));
        return;
      }
    }
  }

  // The record starts zeroed, so after an expected failure a field that the library left alone
  // reads as 0.
  NetworkRecord Info(int32_t expected = 1) {
    NetworkRecord record{};
    EXPECT_EQ(api_.getInfo(&record), expected);
    return record;
  }

  WepRecord Wep() {
    WepRecord record{};
    EXPECT_EQ(api_.getWep(&record), 1);
    return record;
  }

  void* library_ = nullptr;
  Entry api_{};
  std::string worldPath_;
  std::string registryPath_;
};

struct VersionCase {
  const char* name;
  WindowsFamily family;
  int major;
  int minor;
  const char* library;  // empty: no client library, the open fails
  bool deviceOpens;     // "\\Device\\<service>" names no device on Windows 98 and ME
};

// The client library is picked by version number, and the open can succeed even where the device
// name can't be used: on 98 and ME it returns 1, yet terminate returns 0 because there was no
// adapter handle to release.
TEST_F(OrinocoCardTest, ChoosesTheClientLibraryByWindowsVersion) {
  const VersionCase cases[] = {
      {"95", WindowsFamily::kWin9x, 4, 0, "libWALUC41.so", true},
      {"NT 4.0", WindowsFamily::kWin2000, 4, 0, "libWALUC52.so", true},
      {"98", WindowsFamily::kWin9x, 4, 10, "libWALUC48.so", false},
      {"ME", WindowsFamily::kWinMe, 4, 90, "libWALUC48.so", false},
      {"2000", WindowsFamily::kWin2000, 5, 0, "libWALUC48.so", true},
      {"XP", WindowsFamily::kWinXp, 5, 1, "libWALUC48.so", true},
      {"later NT", WindowsFamily::kWinXp, 5, 2, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto builder = Pc(c.family);
    // Pc() sets only the family; the exact version has to be set on top of it, which is how NT 4.0
    // can borrow the Windows 2000 family.
    builder.Version(c.major, c.minor);
    Write(builder);
    AdapterDescriptor descriptor{};
    const bool served = *c.library != '\0';
    EXPECT_EQ(api_.open(&descriptor), served ? 1 : 0);
    const auto loaded = LoadedClientLibraries();
    if (served) {
      // Exactly one library may be loaded, which also proves that the previous case's library was
      // unloaded.
      EXPECT_EQ(loaded, std::vector<std::string>{c.library});
      EXPECT_STREQ(descriptor.description, "ORiNOCO PC Card (5 volt)");
      EXPECT_STREQ(descriptor.serviceName, "WLAGS51");
    } else {
      EXPECT_TRUE(loaded.empty());
    }
    // 1 only when both the client library and the adapter handle were released.
    EXPECT_EQ(api_.terminate(), served && c.deviceOpens ? 1 : 0);
    EXPECT_TRUE(LoadedClientLibraries().empty());
  }
}

// The PC has an adapter, but only a wired one, so the open has to look for the right card and not
// take the first it finds.
TEST_F(OrinocoCardTest, OpenFailsWithoutAnOrinocoCard) {
  sim::WorldBuilder builder;
  builder.Family(WindowsFamily::kWinXp)
      .Adapter(sim::MakeWiredAdapter("0000", "E100B1", "Intel PRO/100", {0, 1, 2, 3, 4, 5}));
  Write(builder);
  AdapterDescriptor descriptor{};
  EXPECT_EQ(api_.open(&descriptor), 0);
  // A failed first open leaves nothing loaded, and a card that appears later is found.
  EXPECT_TRUE(LoadedClientLibraries().empty());
  Open(Pc(WindowsFamily::kWinXp));
}

TEST_F(OrinocoCardTest, ConfigRoundTripAssociatesByTheRadio) {
  Open(Pc(WindowsFamily::kWin2000));
  auto home = Info();
  EXPECT_EQ(home.infrastructure, 1);
  EXPECT_EQ(home.channel, 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(home.ssid), home.ssidLength), "HOMENET");
  EXPECT_EQ(home.linkState, kLinkNotConnected);  // the profile was never applied
  EXPECT_EQ(home.cardMode, 2);

  // Writing the record back unchanged is enough to apply the profile, and only then does the card
  // associate.
  ASSERT_EQ(api_.setConfig(&home), 1);
  auto joined = Info();
  EXPECT_EQ(joined.linkState, kLinkConnected);
  EXPECT_EQ(std::memcmp(joined.bssid, kHomeAp.data(), 6), 0);
  // Index 3 stands for 11 Mbps, the rate Pc() gives the card by default.
  EXPECT_EQ(joined.txRate, 3);
  EXPECT_EQ(joined.signal, 75) << "-60 dBm: quality class 4";

  // Starting from the joined record keeps the fields that this step doesn't mean to change.
  NetworkRecord gateway = joined;
  gateway.infrastructure = 0;
  gateway.channel = 6;
  std::memset(gateway.ssid, 0, sizeof gateway.ssid);
  std::memcpy(gateway.ssid, "KRV20GATEWAY", 12);
  gateway.ssidLength = 12;
  gateway.powerSave = 1;
  ASSERT_EQ(api_.setConfig(&gateway), 1);
  auto adHoc = Info();
  EXPECT_EQ(adHoc.infrastructure, 0);
  EXPECT_EQ(adHoc.channel, 6);
  EXPECT_EQ(adHoc.powerSave, 1);
  EXPECT_EQ(adHoc.linkState, kLinkConnected);
  EXPECT_EQ(std::memcmp(adHoc.bssid, kGateway.data(), 6), 0);

  // Restoring the kept record puts the card back on its own network.
  ASSERT_EQ(api_.setConfig(&home), 1);
  EXPECT_EQ(std::memcmp(Info().bssid, kHomeAp.data(), 6), 0);
}

// The card's quality class follows the strength it hears the network at; the library scales it.
TEST_F(OrinocoCardTest, SignalFollowsTheQualityClassOfTheStrengthHeard) {
  struct Case {
    std::int32_t rssiDbm;
    std::uint8_t signal;
  };
  // The five strengths fall into five different quality classes, and the reported signal moves in
  // steps of 25: -60 dBm gives 75, -75 dBm gives 50.
  for (const Case& c :
       {Case{-45, 100}, Case{-60, 75}, Case{-75, 50}, Case{-85, 25}, Case{-95, 0}}) {
    SCOPED_TRACE(c.rssiDbm);
    // The rate and office key only repeat the defaults, because the strength is the last
    // parameter.
    Open(Pc(WindowsFamily::kWin2000, HomeProfile(), 11, {9, 9, 9, 9, 9}, c.rssiDbm));
    auto home = Info();
    ASSERT_EQ(api_.setConfig(&home), 1);
    const auto joined = Info();
    ASSERT_EQ(joined.linkState, kLinkConnected);
    EXPECT_EQ(joined.signal, c.signal);
    EXPECT_EQ(joined.quality, c.signal);
  }
}

// Switching WEP on through the library makes the profile join the office network with its
// default key; frames pass only when that key is the network's.
TEST_F(OrinocoCardTest, WepKeyDecidesWhetherFramesPassOnAPrivacyNetwork) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> officeKey;
    bool framesPass;
  };
  // The keys differ only in the last byte, 5 against 6, and both have the same length, so only the
  // key's content can make the difference.
  const Case cases[] = {{"the profile's key", {1, 2, 3, 4, 5}, true},
                        {"another key", {1, 2, 3, 4, 6}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(Pc(WindowsFamily::kWin2000, HomeProfile(), 11, c.officeKey));
    NetworkRecord office = Info();
    // Needed because OFFICE is shorter than HOMENET: without clearing, the field would read
    // OFFICET, seven characters against a length of 6, and a mismatch is refused.
    std::memset(office.ssid, 0, sizeof office.ssid);
    std::memcpy(office.ssid, "OFFICE", 6);
    office.ssidLength = 6;
    office.channel = 11;
    // The call succeeds because the profile was stored and applied; whether the card finds a
    // network that accepts it shows only in the link state.
    ASSERT_EQ(api_.setConfig(&office), 1);
    EXPECT_EQ(Info().linkState, kLinkNotConnected) << "WEP off: the network refuses the card";

    WepRecord wep{};
    wep.wepMode = 1;
    ASSERT_EQ(api_.setWep(&wep), 1);
    // No further setConfig is needed: setWep applies the profile itself, and the card joins at
    // once.
    const auto joined = Info();
    EXPECT_EQ(joined.linkState, kLinkConnected);
    EXPECT_EQ(std::memcmp(joined.bssid, kOffice.data(), 6), 0);
    std::string error;
    // The link reads as connected with the wrong key too, so the test takes the outcome from the
    // world file, where the simulated card keeps its association.
    const auto world = sim::WorldFile(worldPath_).Load(error);
    ASSERT_TRUE(world) << error;
    EXPECT_EQ(world->adapters.at(1).card->association.framesPass, c.framesPass);
  }
}

TEST_F(OrinocoCardTest, SsidLengthMismatchChangesNothing) {
  Open(Pc(WindowsFamily::kWin2000));
  NetworkRecord record = Info();
  record.infrastructure = 0;
  record.channel = 9;
  std::memset(record.ssid, 0, sizeof record.ssid);
  std::memcpy(record.ssid, "ABCDE", 5);
  // The text has five characters. The whole record must be refused, including the valid mode and
  // channel changed above.
  record.ssidLength = 4;
  EXPECT_EQ(api_.setConfig(&record), 0);
  const auto after = Info();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(after.ssid), after.ssidLength), "HOMENET");
  EXPECT_EQ(after.infrastructure, 1);
  EXPECT_EQ(after.channel, 3);
}

TEST_F(OrinocoCardTest, FullLengthSsidWithoutTerminatorIsAccepted) {
  Open(Pc(WindowsFamily::kWin2000));
  NetworkRecord record = Info();
  // Fills the whole field, leaving no zero byte to end the name; the library must stop at the
  // field's end.
  std::memset(record.ssid, 'S', sizeof record.ssid);
  record.ssidLength = 32;
  ASSERT_EQ(api_.setConfig(&record), 1);
  EXPECT_EQ(Info().ssidLength, 32);
}

TEST_F(OrinocoCardTest, ReportedRateMapsToTheRateIndex) {
  struct RateCase {
    std::uint32_t mbps;
    int32_t result;
    std::uint8_t txRate;
  };
  // 6 Mbps maps to index 2, while 5 is not a known rate: the whole call fails and txRate keeps the
  // zero that Info() started with.
  for (const auto& c : {RateCase{1, 1, 0}, RateCase{2, 1, 1}, RateCase{6, 1, 2}, RateCase{11, 1, 3},
                        RateCase{5, 0, 0}}) {
    SCOPED_TRACE(c.mbps);
    Open(Pc(WindowsFamily::kWin2000, HomeProfile(), c.mbps));
    EXPECT_EQ(Info(c.result).txRate, c.txRate);
    // Closes the library so that the next pass opens it afresh on a card with another rate.
    api_.terminate();
  }
}

TEST_F(OrinocoCardTest, SurveyListsNetworksLastFirstWithinCapacity) {
  Open(Pc(WindowsFamily::kWinXp));
  SurveyEntry entries[32];
  // The filler makes untouched entries recognisable, so a write past the reported count shows up.
  std::memset(static_cast<void*>(entries), 0xEE, sizeof entries);
  // Goes in as the capacity of the array and comes back as the number of entries filled.
  std::uint32_t count = 32;
  ASSERT_EQ(api_.survey(entries, &count, 1), 1);
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(entries[0].ssid), entries[0].ssidLength), "OFFICE");
  EXPECT_EQ(entries[0].channel, 11);
  EXPECT_EQ(entries[0].infrastructure, 1);
  EXPECT_EQ(entries[0].privacy, 0);  // not reported by the client API
  EXPECT_EQ(std::memcmp(entries[0].bssid, kOffice.data(), 6), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(entries[1].ssid), entries[1].ssidLength),
            "KRV20GATEWAY");
  EXPECT_EQ(entries[1].infrastructure, 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(entries[2].ssid), entries[2].ssidLength),
            "HOMENET");
  EXPECT_EQ(entries[3].channel, 0xEE);

  std::memset(static_cast<void*>(entries), 0xEE, sizeof entries);
  // With room for two, the first two networks heard, HOMENET and KRV20GATEWAY, are kept and then
  // listed in reverse. OFFICE, heard last, is the one dropped, although it led the full list.
  count = 2;
  ASSERT_EQ(api_.survey(entries, &count, 1), 1);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(entries[0].ssid), entries[0].ssidLength),
            "KRV20GATEWAY");
  EXPECT_EQ(entries[2].channel, 0xEE);
}

TEST_F(OrinocoCardTest, RegistryFlagDecidesWepOutsideXp) {
  Open(Pc(WindowsFamily::kWin2000));
  EXPECT_EQ(Wep().wepMode, 0);  // the driver's configuration says "5"
  // Outside XP the change counts at the next read, without applying the profile; E means on, while
  // 5 and X both read as off.
  SetEncryptionFlag('E');
  auto on = Wep();
  EXPECT_EQ(on.keyFlag, 1);
  EXPECT_EQ(on.authMode.Get(), 2u);
  // Key indexes start at 0, so this is the profile's key 1.
  EXPECT_EQ(on.keyIndex, 0);
  EXPECT_EQ(on.wepMode, 1);  // default key 1 holds 5 bytes
  SetEncryptionFlag('X');
  EXPECT_EQ(Wep().wepMode, 0);
}

TEST_F(OrinocoCardTest, SettingWepChangesOnlyTheFlagCharacter) {
  Open(Pc(WindowsFamily::kWin2000));
  Info();
  const std::string before = EncryptionText();
  ASSERT_EQ(before.size(), 12u);
  ASSERT_EQ(before[9], '5');
  WepRecord record{};
  // Mode 2 is asked for, but the registry has only an on or off character, so the text must differ
  // from the old one in that place alone.
  record.wepMode = 2;
  ASSERT_EQ(api_.setWep(&record), 1);
  std::string expected = before;
  expected[9] = 'E';
  EXPECT_EQ(EncryptionText(), expected);
  // Checks only that WEP is on: other tests show the mode read back following the length of the
  // default key, not the number written.
  EXPECT_NE(Wep().wepMode, 0);
  record.wepMode = 0;
  ASSERT_EQ(api_.setWep(&record), 1);
  EXPECT_EQ(EncryptionText(), before);
  EXPECT_EQ(Wep().wepMode, 0);
}

TEST_F(OrinocoCardTest, XpReadsWepFromTheDriverNotTheRegistry) {
  auto profile = HomeProfile();
  profile.encrypted = true;
  // Zero-based, so this selects the 13-byte key.
  profile.keyIndex = 1;
  Open(Pc(WindowsFamily::kWinXp, profile));
  auto on = Wep();
  EXPECT_EQ(on.keyIndex, 1);
  EXPECT_EQ(on.wepMode, 2);  // key 2 holds 13 bytes
  // The registry alone does not change what the driver reports until the profile is applied.
  SetEncryptionFlag('5');
  EXPECT_EQ(Wep().wepMode, 2);
  // A zeroed record has wepMode 0. Setting it applies the profile as well, so this time the
  // driver's answer changes.
  WepRecord off{};
  ASSERT_EQ(api_.setWep(&off), 1);
  EXPECT_EQ(Wep().wepMode, 0);
}

TEST_F(OrinocoCardTest, TerminateReleasesBothAndAllowsReopening) {
  Open(Pc(WindowsFamily::kWinXp));
  EXPECT_EQ(api_.terminate(), 1);
  EXPECT_TRUE(LoadedClientLibraries().empty());
  NetworkRecord record{};
  // With the adapter released, a read must fail and not reach for the old handle.
  EXPECT_EQ(api_.getInfo(&record), 0);
  EXPECT_EQ(api_.terminate(), 0);  // nothing left to release
  AdapterDescriptor descriptor{};
  EXPECT_EQ(api_.open(&descriptor), 1);
  // Seven is the length of HOMENET, so the reopened library reads the real profile again.
  EXPECT_EQ(Info().ssidLength, 7);
}

// The library is open and working here, so each 0 comes from the null pointer and not from a
// missing card. The survey needs both its array and its count.
TEST_F(OrinocoCardTest, NullRecordsFail) {
  Open(Pc(WindowsFamily::kWinXp));
  std::uint32_t count = 32;
  EXPECT_EQ(api_.getInfo(nullptr), 0);
  EXPECT_EQ(api_.setConfig(nullptr), 0);
  EXPECT_EQ(api_.getWep(nullptr), 0);
  EXPECT_EQ(api_.setWep(nullptr), 0);
  EXPECT_EQ(api_.survey(nullptr, &count, 1), 0);
  SurveyEntry entries[1];
  EXPECT_EQ(api_.survey(entries, nullptr, 1), 0);
}

}  // namespace
}  // namespace showcast::cardlib
