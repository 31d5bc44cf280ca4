// The start-up probe over the built card libraries and simulated PCs: which library it keeps, what
// it tells the user, when it forces High-Speed Mode and what it records of the card.
#include "showcast/startup/adapter_probe.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cardlib/wlan_records.h"
#include "showcast/startup/adapter_library.h"
#include "showcast/startup/network_cards.h"
#include "sim/orinoco_card.h"
#include "sim/prism_driver.h"
#include "sim/standard_driver.h"
#include "sim/world_file.h"
#include "tests/sim/world_env.h"

namespace showcast::app {
namespace {

namespace fs = std::filesystem;
using sim::WindowsFamily;

constexpr std::uint32_t kPrismDriver = 0x00010725;  // 1.7, build 37: the current command set
// Read through the layout of PrismFirmware below, this is 8, 3, 12, 1 in comparison order. Its
// leading word is not zero, so cards with the default firmware get no driver advice.
constexpr std::uint32_t kGoodPrismFirmware = 0x0108030C;

const sim::MacAddress kCardMac{0x00, 0x60, 0xB3, 0x11, 0x22, 0x33};
const sim::MacAddress kHomeBssid{0x00, 0x0B, 0x6B, 0x0A, 0x0B, 0x0C};
const sim::MacAddress kGatewayBssid{0x00, 0x0B, 0x6B, 0x01, 0x02, 0x03};

const std::vector<std::string> kAllLibraries{kPrismCardFile, kWzcCardFile, kKestrelCardFile,
                                             kOrinocoCardFile};

// Maps a library's file name to the path it was built at. Any name other than the first three
// yields the ORiNOCO library, so callers must pass one of the names in kAllLibraries.
std::string BuiltPath(const std::string& fileName) {
  if (fileName == kPrismCardFile) return PRISMCARD_LIBRARY_PATH;
  if (fileName == kWzcCardFile) return WZCCARD_LIBRARY_PATH;
  if (fileName == kKestrelCardFile) return KESTRELCARD_LIBRARY_PATH;
  return ORINOCOCARD_LIBRARY_PATH;
}

// Two upper-case digits per byte, so "HOME" becomes "484F4D45". The cast to unsigned char matters
// where char is signed: a byte from 0x80 up would otherwise give a negative index into the digits.
std::string Hex(const std::string& text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

// The PRISM firmware number whose version record carries these four words in the order the
// probe compares them (current command set).
std::uint32_t PrismFirmware(std::uint8_t w0, std::uint8_t w1, std::uint8_t w2, std::uint8_t w3) {
  // The word compared last goes into the top byte. For example, (0, 8, 12, 2) gives 0x0200080C, so
  // the plain order of these numbers is not the order of the versions.
  return static_cast<std::uint32_t>(w3) << 24 | static_cast<std::uint32_t>(w0) << 16 |
         static_cast<std::uint32_t>(w1) << 8 | w2;
}

// The defaults describe a card that needs no message and no forced mode: connected, in
// infrastructure mode, on HOME, with good firmware. A test changes just the member it is about.
struct PrismSetup {
  bool connected = true;
  bool infrastructure = true;
  std::string ssid = "HOME";
  std::uint32_t firmware = kGoodPrismFirmware;
  bool unreadable = false;         // the card opens but its network cannot be read
  bool unreadableVersion = false;  // the card opens but its firmware version cannot be read
};

sim::NetworkAdapter PrismCard(const PrismSetup& setup) {
  auto adapter =
      sim::MakeWirelessAdapter("0001", "PRISM1", "PRISM Wireless LAN PC Card", kCardMac, "prism");
  adapter.card->driverVersion = kPrismDriver;
  adapter.card->firmwareVersion = setup.firmware;
  adapter.card->settings = {{"portType", setup.infrastructure ? 1 : 0},
                            {"ssidHex", Hex(setup.ssid)},
                            {"associatedSsidHex", Hex(setup.ssid)}};
  // The simulated driver fails the requests listed in failOids. Both flags assign the whole list,
  // so with both set only the firmware version request would fail.
  if (setup.unreadable) adapter.card->settings["failOids"] = {sim::prism::kOidBssid};
  if (setup.unreadableVersion) {
    adapter.card->settings["failOids"] = {sim::prism::kOidFirmwareVersion};
  }
  // Without this line the association keeps its initial value, which the probe sees as a card that
  // is not connected.
  if (setup.connected) adapter.card->association = {5, kHomeBssid, 6};
  return adapter;
}

// The driver version is left to the caller because the driver advice depends on it: the tests use
// 0x01000000 for a driver without the advice and 0x00030005 for one that gets it.
sim::NetworkAdapter AtmelCard(std::uint32_t driverVersion) {
  auto adapter = sim::MakeWirelessAdapter("0001", "ATMELWL", "Atmel USB WLAN", kCardMac, "atmel");
  adapter.card->driverVersion = driverVersion;
  adapter.card->firmwareVersion = 0x01020304;
  adapter.card->settings = {{"ssid", "HOME"}, {"infrastructure", 1}, {"channel", 6}};
  adapter.card->association = {5, kHomeBssid, 6};
  return adapter;
}

sim::NetworkAdapter OrinocoCard(bool encrypted) {
  auto adapter = sim::MakeWirelessAdapter("0001", "WLAGS51", "ORiNOCO PC Card (5 volt)", kCardMac,
                                          sim::orinoco::kKind);
  sim::orinoco::Profile profile;
  profile.configName = "Home";
  profile.desiredSsid = "HOME";
  profile.channel = 6;
  // The key is stored whether or not the profile is encrypted, so the two variants differ in the
  // `encrypted` flag alone and a stored key by itself must not count as encryption.
  profile.keys[0] = {1, 2, 3, 4, 5};
  profile.encrypted = encrypted;
  adapter.card->settings = sim::orinoco::MakeSettings({std::move(profile)});
  adapter.card->association = {5, kHomeBssid, 6};
  return adapter;
}

// The card neither the PRISM library nor a maker's library is expected to serve. Its association
// is left as built, so the test using it makes no claims about messages, waits or forced modes.
sim::NetworkAdapter StandardCard() {
  auto adapter = sim::MakeWirelessAdapter("0001", "WLAN1", "Standard Wireless", kCardMac,
                                          sim::kStandardCardKind);
  adapter.card->driverVersion = 0x01020304;
  return adapter;
}

// Turns the probe's version code into the family of the simulated PC, so the two agree in every
// test. Codes without a case of their own, kWindows9x among them, become the 95/98 family.
WindowsFamily FamilyOf(std::int32_t windowsVersionCode) {
  switch (windowsVersionCode) {
    case kWindows2000:
      return WindowsFamily::kWin2000;
    case kWindowsXp:
      return WindowsFamily::kWinXp;
    case kWindowsMe:
      return WindowsFamily::kWinMe;
    default:
      return WindowsFamily::kWin9x;
  }
}

// Asks the dynamic linker which loaded file contains the entry's address and returns its name
// without the folder. A null entry gives the empty string, which ExpectBoundTo relies on for
// entries a library lacks.
std::string FileOf(const void* entry) {
  Dl_info info{};
  if (entry == nullptr || ::dladdr(entry, &info) == 0 || info.dli_fname == nullptr) return "";
  return fs::path(info.dli_fname).filename().string();
}

// Runs the probe against real card libraries, offered as links in a private folder, and a
// simulated PC written to a world file. The usual order is Offer, WritePc, then Probe. The host
// callbacks only record what the probe asks for, so the tests can check messages, forced modes and
// waits. Tests with several cases in one body have to reset the state and records they check
// themselves, because SetUp runs once per test.
class AdapterProbeTest : public ::testing::Test {
 protected:
  // The card libraries find the NDIS request library relative to their own folder, which a link
  // elsewhere does not have; loaded first, it is found by name, as one instance for all of them.
  static void SetUpTestSuite() {
    // The static handle opens the library once and is not closed, so the library stays loaded for
    // all the tests that follow.
    static void* const ndis = ::dlopen(NDISREQUEST_LIBRARY_PATH, RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(ndis, nullptr) << ::dlerror();
  }

  void SetUp() override {
    ::setenv("SHOWCAST_REGISTRY", (testing::WorldFolder() / "registry.store").c_str(), 1);
    folder_ = testing::WorldFolder() / "libraries";
    // The folder's path is the same for each test, so links left by an earlier one are removed
    // first; a leftover would offer a library the test means to withhold.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    library_.SetDirectory(folder_.string());
    host_.showCaution = [this](const std::string& text) { messages_.push_back(text); };
    host_.forceHighSpeedMode = [this] { ++forces_; };
    // No time passes here: the wait is noted and the test may change the world instead. The wait
    // is recorded before onWait_ is called, so the first call receives 1.
    host_.waitPumping = [this](int waitMs) {
      waits_.push_back(waitMs);
      if (onWait_) onWait_(static_cast<int>(waits_.size()));
    };
    // The card list is not simulated by the fixture but read by ReadNetworkCards. The probe needs
    // it to find the MAC when the bound library has no entry for that.
    host_.networkCards = ReadNetworkCards;
  }

  // Offers exactly these card libraries to the probe.
  void Offer(const std::vector<std::string>& files) {
    // create_symlink throws if the name exists, so a test that offers files more than once has to
    // empty the folder in between.
    for (const auto& file : files) fs::create_symlink(BuiltPath(file), folder_ / file);
  }

  // A PC of the family the code names with a wired adapter and `card`, hearing two networks.
  void WritePc(std::int32_t windowsVersionCode, std::optional<sim::NetworkAdapter> card) {
    sim::WorldBuilder builder;
    builder.Family(FamilyOf(windowsVersionCode));
    // The wired adapter comes first and has a different MAC, so a probe that took the first
    // adapter of the PC would fail the MAC checks.
    builder.Adapter(sim::MakeWiredAdapter("0000", "E100B", "Wired Ethernet", {0, 1, 2, 3, 4, 5}));
    // With nullopt the PC has the wired adapter alone, which stands for a PC without a wireless
    // card.
    if (card) builder.Adapter(std::move(*card));
    builder.Network({"HOME", kHomeBssid, 6, true, false, 70, 100});
    builder.Network({"KRV20-1A2B", kGatewayBssid, 11, true, false, 90, 100});
    // The path is kept so that a test can change the world while the probe is running.
    worldPath_ = testing::WriteProcessWorld(builder);
  }

  // A returned text is the fatal message that ends the program; nullopt means start-up goes on,
  // whether or not an adapter was found.
  std::optional<std::string> Probe(std::int32_t windowsVersionCode) {
    return ProbeAdapter(windowsVersionCode, library_, host_, state_);
  }

  // Whether the probe left this offered library in the process.
  bool StillLoaded(const std::string& file) {
    // RTLD_NOLOAD yields a handle only if the library is already in the process, so asking does
    // not load it. A handle obtained this way still counts as a reference and has to be closed
    // again, or the question itself would keep the library loaded and spoil later checks.
    void* handle = ::dlopen((folder_ / file).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    ::dlclose(handle);
    return true;
  }

  // Beyond the state, the entry table must be cleared: an entry kept after its library is unloaded
  // would point to code that is gone.
  void ExpectNoAdapter() {
    EXPECT_FALSE(state_.adapterPresent);
    EXPECT_EQ(state_.adapterKind, kNoAdapter);
    EXPECT_FALSE(library_.loaded());
    EXPECT_EQ(library_.entries().openAdapter, nullptr);
    EXPECT_EQ(library_.entries().getInfo, nullptr);
    EXPECT_EQ(library_.entries().getMacInfo, nullptr);
  }

  // The entries a found adapter leaves bound: all from `file`, except those it `lacks`, which
  // stay null.
  void ExpectBoundTo(const std::string& file, const std::vector<std::string>& lacks = {}) {
    const AdapterFunctionTable& e = library_.entries();
    const std::vector<std::pair<std::string, const void*>> entries{
        {"WLAN_Open_Adapter", reinterpret_cast<const void*>(e.openAdapter)},
        {"WLAN_Get_Info", reinterpret_cast<const void*>(e.getInfo)},
        {"WLAN_Get_WEP_Info", reinterpret_cast<const void*>(e.getWepInfo)},
        {"WLAN_Get_Version_Info", reinterpret_cast<const void*>(e.getVersionInfo)},
        {"WLAN_Set_Config", reinterpret_cast<const void*>(e.setConfig)},
        {"WLAN_Close_Adapter", reinterpret_cast<const void*>(e.closeAdapter)},
        {"WLAN_Set_WEP_Config", reinterpret_cast<const void*>(e.setWepConfig)},
        {"WLAN_Read_Setting_From_DriverRegistry",
         reinterpret_cast<const void*>(e.readSettingFromDriverRegistry)},
        {"WLAN_Get_Site_Survey", reinterpret_cast<const void*>(e.getSiteSurvey)},
        {"WLAN_Start_Site_Survey", reinterpret_cast<const void*>(e.startSiteSurvey)},
        {"WLAN_Stop_Site_Survey", reinterpret_cast<const void*>(e.stopSiteSurvey)},
        {"WLAN_Get_Mac_Info", reinterpret_cast<const void*>(e.getMacInfo)}};
    for (const auto& [name, entry] : entries) {
      // A lacking entry is expected to give the empty string, so it fails if it is bound to any
      // file at all, including another card library left over from the search.
      const bool lacking = std::find(lacks.begin(), lacks.end(), name) != lacks.end();
      EXPECT_EQ(FileOf(entry), lacking ? "" : file) << name;
    }
  }

  fs::path folder_;
  std::string worldPath_;
  AdapterLibrary library_;
  ProbeHost host_;
  AdapterState state_;
  std::vector<std::string> messages_;
  int forces_ = 0;
  std::vector<int> waits_;
  // Called from inside a wait with the number of waits so far, counted from 1. Left empty, it is
  // skipped.
  std::function<void(int waitCount)> onWait_;
};

TEST_F(AdapterProbeTest, PrismCardOnXpIsServedByThePrismLibraryAndRecorded) {
  Offer(kAllLibraries);
  WritePc(kWindowsXp, PrismCard({}));

  EXPECT_EQ(Probe(kWindowsXp), std::nullopt);

  EXPECT_TRUE(state_.adapterPresent);
  EXPECT_EQ(state_.adapterKind, kPrismOrXpAdapter);
  ExpectBoundTo(kPrismCardFile);
  EXPECT_EQ(library_.entries().terminateLucent, nullptr) << "bound for the ORiNOCO library only";
  // The search stops at the first library that serves the card, so the later ones must not be in
  // the process.
  EXPECT_FALSE(StillLoaded(kWzcCardFile));
  EXPECT_FALSE(StillLoaded(kKestrelCardFile));

  EXPECT_STREQ(state_.descriptor.serviceName, "PRISM1");
  EXPECT_EQ(state_.probeInfo.linkState, cardlib::kLinkConnected);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(state_.savedInfo.ssid), 4), "HOME");
  EXPECT_EQ(state_.savedInfo.linkState, cardlib::kLinkConnected);
  EXPECT_EQ(0, std::memcmp(state_.savedInfo.bssid, kHomeBssid.data(), 6));
  EXPECT_EQ(state_.savedWepInfo.keyFlag, 1) << "the saved WEP settings were read";
  EXPECT_EQ(0, std::memcmp(state_.macRecord.mac, kCardMac.data(), 6));
  EXPECT_FALSE(state_.wepUnreported) << "the PRISM library reports the card's WEP";

  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(forces_, 0);
  EXPECT_TRUE(waits_.empty());
}

// The PRISM library is tried first on XP and does not serve this card, so the probe has to unload
// it, go on to the XP library and bind every entry anew.
TEST_F(AdapterProbeTest, OtherCardOnXpIsServedByTheXpLibrary) {
  Offer(kAllLibraries);
  WritePc(kWindowsXp, StandardCard());

  EXPECT_EQ(Probe(kWindowsXp), std::nullopt);

  EXPECT_TRUE(state_.adapterPresent);
  EXPECT_EQ(state_.adapterKind, kPrismOrXpAdapter);
  ExpectBoundTo(kWzcCardFile);
  EXPECT_EQ(library_.entries().terminateLucent, nullptr);
  EXPECT_FALSE(StillLoaded(kPrismCardFile)) << "the PRISM library is unloaded before the next";
  EXPECT_FALSE(StillLoaded(kKestrelCardFile));
  EXPECT_STREQ(state_.descriptor.serviceName, "WLAN1");
  EXPECT_EQ(0, std::memcmp(state_.macRecord.mac, kCardMac.data(), 6));
  EXPECT_TRUE(state_.wepUnreported) << "the XP library reports WEP off whatever the card does";
}

struct VendorCase {
  const char* name;
  std::int32_t windowsVersionCode;
  bool atmel;
};

// Every Windows but XP asks the card makers' libraries: Atmel's first, then ORiNOCO's.
TEST_F(AdapterProbeTest, CardsBeforeXpAreServedByTheirMakersLibraries) {
  const VendorCase cases[] = {
      {"atmel 98", kWindows9x, true},        {"atmel ME", kWindowsMe, true},
      {"atmel 2000", kWindows2000, true},    {"orinoco 98", kWindows9x, false},
      {"orinoco 2000", kWindows2000, false},
  };
  Offer(kAllLibraries);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The Atmel driver version is high enough to avoid the driver advice, which the check at the
    // end of the loop relies on.
    WritePc(c.windowsVersionCode, c.atmel ? AtmelCard(0x01000000) : OrinocoCard(false));
    state_ = AdapterState{};
    messages_.clear();

    EXPECT_EQ(Probe(c.windowsVersionCode), std::nullopt);

    EXPECT_TRUE(state_.adapterPresent);
    EXPECT_EQ(state_.adapterKind, c.atmel ? kAtmelAdapter : kOrinocoAdapter);
    EXPECT_FALSE(StillLoaded(kWzcCardFile));
    if (c.atmel) {
      // These three entries do not exist in the Atmel library and must be null. Finding them bound
      // would mean they came from a library tried earlier.
      ExpectBoundTo(kKestrelCardFile, {"WLAN_Read_Setting_From_DriverRegistry",
                                       "WLAN_Start_Site_Survey", "WLAN_Stop_Site_Survey"});
      EXPECT_EQ(library_.entries().terminateLucent, nullptr);
      EXPECT_FALSE(StillLoaded(kOrinocoCardFile));
      EXPECT_EQ(0, std::memcmp(state_.macRecord.mac, kCardMac.data(), 6));
    } else {
      // The ORiNOCO library has no MAC entry: instead of a call through a null entry, the MAC
      // comes from the network card with the adapter's description, not the wired card's.
      ExpectBoundTo(kOrinocoCardFile, {"WLAN_Get_Version_Info", "WLAN_Get_Mac_Info"});
      EXPECT_EQ(FileOf(reinterpret_cast<const void*>(library_.entries().terminateLucent)),
                kOrinocoCardFile);
      EXPECT_FALSE(StillLoaded(kKestrelCardFile));
      EXPECT_EQ(0, std::memcmp(state_.macRecord.mac, kCardMac.data(), 6));
      EXPECT_STREQ(state_.descriptor.serviceName, "WLAGS51");
    }
    // Other messages are allowed, since this test is only about the choice of library; link and
    // encryption messages have tests of their own.
    for (const auto& message : messages_) EXPECT_NE(message, kDriverAdviceText);
    // The library object is shared by all cases. Unloading it here keeps an Atmel library from one
    // case out of the StillLoaded checks of an ORiNOCO case.
    library_.Unload();
  }
}

TEST_F(AdapterProbeTest, OldAtmelDriverGetsTheDriverAdvice) {
  Offer(kAllLibraries);
  WritePc(kWindows9x, AtmelCard(0x00030005));

  EXPECT_EQ(Probe(kWindows9x), std::nullopt);

  EXPECT_EQ(state_.adapterKind, kAtmelAdapter);
  // Stops the test before front(), which is undefined on an empty vector.
  ASSERT_FALSE(messages_.empty());
  EXPECT_EQ(messages_.front(), kDriverAdviceText);
}

// The ORiNOCO card's encryption leaves only High-Speed Mode, even on a network that would allow
// both.
TEST_F(AdapterProbeTest, EncryptedOrinocoCardForcesHighSpeedMode) {
  Offer(kAllLibraries);
  // The unencrypted run is the control: same card, key and network, but no message and no forced
  // mode. This shows that the encryption causes them and not the card's make or its link.
  for (bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted);
    WritePc(kWindows9x, OrinocoCard(encrypted));
    state_ = AdapterState{};
    messages_.clear();
    forces_ = 0;

    EXPECT_EQ(Probe(kWindows9x), std::nullopt);

    ASSERT_EQ(state_.adapterKind, kOrinocoAdapter);
    EXPECT_EQ(state_.currentInfo.linkState, cardlib::kLinkConnected);
    EXPECT_EQ(state_.savedWepInfo.wepMode != 0, encrypted);
    EXPECT_EQ(messages_, encrypted ? std::vector<std::string>{kEncryptedNotReadyText}
                                   : std::vector<std::string>{});
    EXPECT_EQ(forces_, encrypted ? 1 : 0);
    library_.Unload();
  }
}

// Makes a card record whose MAC differs in its last byte only, so a test can name the card it
// expects by one number. The remaining members start as zero.
ipsetup::NicInfoRecord NetworkCard(const char* description, const char* name, std::uint8_t last) {
  ipsetup::NicInfoRecord card{};
  ipsetup::PutTerminated(card.description, description);
  ipsetup::PutTerminated(card.name, name);
  const std::uint8_t mac[6] = {0x00, 0x02, 0x2D, 0x00, 0x00, last};
  std::memcpy(card.mac, mac, sizeof mac);
  return card;
}

struct DescribedAdapterCase {
  const char* name;
  const char* serviceName;
  const char* description;
  std::vector<ipsetup::NicInfoRecord> cards;
  int found;  // the last MAC byte of the card found, -1 for none
};

// Which network card is the adapter a library without the MAC entry opened.
TEST(MacOfDescribedAdapter, FindsTheOneCardThatIsTheAdapter) {
  const DescribedAdapterCase cases[] = {
      {"named by its service name, as on Linux and the NT family",
       "wlan0",
       "ORiNOCO PC Card (5 volt)",
       {NetworkCard("eth0", "eth0", 1), NetworkCard("wlan0", "wlan0", 2)},
       2},
      {"by its description, as the 95/98 list names cards",
       "WLAGS51",
       "ORiNOCO PC Card (5 volt)",
       {NetworkCard("Wired Ethernet", "Wired Ethernet", 1),
        NetworkCard("ORiNOCO PC Card (5 volt)", "ORiNOCO PC Card (5 volt)", 2)},
       2},
      {"the name before another card's equal description",
       "wlan0",
       "ORiNOCO PC Card (5 volt)",
       {NetworkCard("ORiNOCO PC Card (5 volt)", "{4D36E972-0001}", 1),
        NetworkCard("wlan0", "wlan0", 2)},
       2},
      {"two cards with the description: neither",
       "WLAGS51",
       "ORiNOCO PC Card (5 volt)",
       {NetworkCard("ORiNOCO PC Card (5 volt)", "a", 1),
        NetworkCard("ORiNOCO PC Card (5 volt)", "b", 2)},
       -1},
      {"no card fits",
       "WLAGS51",
       "ORiNOCO PC Card (5 volt)",
       {NetworkCard("Wired Ethernet", "eth0", 1)},
       -1},
      {"empty texts fit no card", "", "", {NetworkCard("", "", 1)}, -1},
      {"no cards at all", "wlan0", "ORiNOCO PC Card (5 volt)", {}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cardlib::AdapterDescriptor descriptor{};
    // Copying at most one byte less than the field into a zeroed descriptor leaves the last byte
    // zero, so even a text that fills the field is terminated.
    std::strncpy(descriptor.serviceName, c.serviceName, sizeof descriptor.serviceName - 1);
    std::strncpy(descriptor.description, c.description, sizeof descriptor.description - 1);
    const auto mac = MacOfDescribedAdapter(descriptor, c.cards);
    if (c.found < 0) {
      EXPECT_EQ(mac, std::nullopt);
    } else {
      // Has to be an ASSERT_, because the next check dereferences the result.
      ASSERT_NE(mac, std::nullopt);
      EXPECT_EQ(*mac, (std::array<std::uint8_t, 6>{0x00, 0x02, 0x2D, 0x00, 0x00,
                                                   static_cast<std::uint8_t>(c.found)}));
    }
  }
}

struct MissingLibraryCase {
  const char* name;
  std::int32_t windowsVersionCode;
  std::vector<std::string> offered;
  const char* expected;
};

// A library the search reaches but cannot load ends the program; the text names the file.
TEST_F(AdapterProbeTest, UnloadableLibraryIsFatal) {
  // The cases follow the search order: PRISM then the XP library on XP; PRISM, Atmel, then ORiNOCO
  // before it. "98 without ORiNOCO's", for instance, gets past two libraries that find no card and
  // fails at the third. The expected texts end in a space, which is part of the message.
  const MissingLibraryCase cases[] = {
      {"nothing offered", kWindowsXp, {}, "Load library libPrismCard.so fail ! "},
      {"98 without Atmel's",
       kWindows9x,
       {kPrismCardFile, kWzcCardFile, kOrinocoCardFile},
       "Load library libKestrelCard.so fail ! "},
      {"98 without ORiNOCO's",
       kWindows9x,
       {kPrismCardFile, kKestrelCardFile},
       "Load library libOrinocoCard.so fail ! "},
      {"XP without its own",
       kWindowsXp,
       {kPrismCardFile, kKestrelCardFile, kOrinocoCardFile},
       "Load library libWzcCard.so fail ! "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    Offer(c.offered);
    // The PC has no wireless card on purpose. With one, a library found earlier could serve it and
    // the search would stop before reaching the missing file.
    WritePc(c.windowsVersionCode, std::nullopt);
    state_ = AdapterState{};

    EXPECT_EQ(Probe(c.windowsVersionCode), std::optional<std::string>(c.expected));

    // The fatal path must clean up as well: libraries tried before the missing one may not stay
    // bound.
    ExpectNoAdapter();
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(forces_, 0);
  }
}

TEST_F(AdapterProbeTest, NoCardLeavesNoLibraryLoaded) {
  Offer(kAllLibraries);
  for (std::int32_t code : {kWindowsXp, kWindows9x, kWindows2000}) {
    SCOPED_TRACE(code);
    WritePc(code, std::nullopt);
    state_ = AdapterState{};
    // Starts from the values of an earlier adapter, so the checks pass only if the probe clears
    // both itself and does not just leave them alone.
    state_.adapterKind = kOrinocoAdapter;
    state_.adapterPresent = true;

    EXPECT_EQ(Probe(code), std::nullopt);

    ExpectNoAdapter();
    for (const auto& file : kAllLibraries) EXPECT_FALSE(StillLoaded(file)) << file;
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(forces_, 0);
    EXPECT_TRUE(waits_.empty());
  }
}

// No other library serves a PRISM card, so one that opens but cannot be read means no adapter; only
// the PRISM library is offered, so trying another would end in the fatal text.
TEST_F(AdapterProbeTest, PrismCardThatCannotBeReadEndsTheSearch) {
  Offer({kPrismCardFile});
  for (std::int32_t code : {kWindowsXp, kWindows9x}) {
    SCOPED_TRACE(code);
    PrismSetup setup;
    // The card opens, but the request for its BSSID fails, which is a different outcome from a
    // library that finds no card and lets the search continue.
    setup.unreadable = true;
    WritePc(code, PrismCard(setup));
    state_ = AdapterState{};

    EXPECT_EQ(Probe(code), std::nullopt);

    ExpectNoAdapter();
    EXPECT_FALSE(StillLoaded(kPrismCardFile));
    EXPECT_EQ(forces_, 0);
  }
}

// One state of the link and what the probe should make of it: the messages in order, the number of
// times High-Speed Mode is forced, and the number of polling waits.
struct LinkCase {
  const char* name;
  bool connected;
  bool infrastructure;
  const char* ssid;
  std::vector<std::string> messages;
  int forces;
  std::size_t waits;
};

TEST_F(AdapterProbeTest, TheLinkDecidesWhetherOnlyHighSpeedModeIsLeft) {
  // A connected card needs no wait, while an unconnected one is polled four times before the probe
  // gives up. Infrastructure cases that force the mode also show a text; ad hoc cases force it
  // silently. The gateway is recognised by its network name, and "KRV2" shows that a shorter name
  // sharing its beginning is not enough.
  const LinkCase cases[] = {
      {"home network", true, true, "HOME", {}, 0, 0},
      {"gateway directly", true, true, "KRV20-1A2B", {kDirectGatewayText}, 1, 0},
      {"short name like the gateway's", true, true, "KRV2", {}, 0, 0},
      {"ad hoc", true, false, "KRV20-1A2B", {}, 1, 0},
      {"never connected", false, true, "NOWHERE", {kNetworkNotReadyText}, 1, 4},
      {"never connected, ad hoc", false, false, "NOWHERE", {}, 1, 4},
  };
  Offer(kAllLibraries);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PrismSetup setup;
    setup.connected = c.connected;
    setup.infrastructure = c.infrastructure;
    setup.ssid = c.ssid;
    WritePc(kWindowsXp, PrismCard(setup));
    state_ = AdapterState{};
    messages_.clear();
    forces_ = 0;
    waits_.clear();

    EXPECT_EQ(Probe(kWindowsXp), std::nullopt);

    ASSERT_EQ(state_.adapterKind, kPrismOrXpAdapter);
    EXPECT_EQ(messages_, c.messages);
    EXPECT_EQ(forces_, c.forces);
    // Checks the count and the length at once: four waits must be four entries of kLinkPollWaitMs,
    // and a connected card must give an empty list.
    EXPECT_EQ(waits_, std::vector<int>(c.waits, kLinkPollWaitMs));
    EXPECT_EQ(state_.currentInfo.linkState,
              c.connected ? cardlib::kLinkConnected : cardlib::kLinkNotConnected);
    library_.Unload();
  }
}

TEST_F(AdapterProbeTest, LinkThatConnectsWhileWaitingKeepsBothModes) {
  Offer(kAllLibraries);
  PrismSetup setup;
  setup.connected = false;
  WritePc(kWindowsXp, PrismCard(setup));
  // The card connects during the second wait, through the world file the simulated driver answers
  // from. Changing it from inside the callback puts the change between two polls, without threads
  // or real time.
  onWait_ = [this](int waitCount) {
    if (waitCount != 2) return;
    std::string error;
    ASSERT_TRUE(sim::WorldFile(worldPath_)
                    .Update(
                        [](sim::World& world) {
                          sim::WirelessAdapter(world)->card->association = {5, kHomeBssid, 6};
                          return true;
                        },
                        error))
        << error;
  };

  EXPECT_EQ(Probe(kWindowsXp), std::nullopt);

  // Exactly two waits show that the probe reads the link again after each one and stops once it is
  // connected, not using up the four it allows.
  EXPECT_EQ(waits_, std::vector<int>(2, kLinkPollWaitMs));
  EXPECT_EQ(state_.currentInfo.linkState, cardlib::kLinkConnected);
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(forces_, 0);
}

// `unreadable` comes last with a default, so only the case where the version request fails has to
// give it.
struct FirmwareCase {
  std::uint32_t firmware;
  bool advice;
  bool unreadable = false;
};

// PRISM firmware with a zero leading word before 8.12.3 gets the advice; the card is used anyway.
// A version that cannot be read tells nothing about the driver, so it gets no advice.
TEST_F(AdapterProbeTest, OldPrismFirmwareGetsTheDriverAdvice) {
  const FirmwareCase cases[] = {
      {PrismFirmware(0, 8, 12, 2), true},  {PrismFirmware(0, 8, 11, 9), true},
      {PrismFirmware(0, 7, 99, 99), true}, {PrismFirmware(0, 8, 12, 3), false},
      {PrismFirmware(0, 9, 0, 0), false},  {PrismFirmware(0, 8, 13, 0), false},
      {PrismFirmware(1, 0, 0, 0), false},  {PrismFirmware(0, 8, 12, 2), false, true},
  };
  Offer(kAllLibraries);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.firmware);
    PrismSetup setup;
    setup.firmware = c.firmware;
    setup.unreadableVersion = c.unreadable;
    WritePc(kWindowsXp, PrismCard(setup));
    state_ = AdapterState{};
    messages_.clear();

    EXPECT_EQ(Probe(kWindowsXp), std::nullopt);

    // The advice does not reject the card: the kind is recorded the same with old, new and
    // unreadable firmware.
    EXPECT_EQ(state_.adapterKind, kPrismOrXpAdapter);
    const auto expected =
        c.advice ? std::vector<std::string>{kDriverAdviceText} : std::vector<std::string>{};
    EXPECT_EQ(messages_, expected);
    // Releases the library before the next case writes a new PC, so each probe starts with nothing
    // bound.
    library_.Unload();
  }
}

}  // namespace
}  // namespace showcast::app
