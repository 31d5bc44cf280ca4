// The main window's start on simulated PCs: the IP configuration library answers from the world,
// every other outside call from a scripted port that records the order of the calls.
#include "showcast/startup/startup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/sim/world_env.h"
#include "tests/support/case_names.h"
#include "tests/window/fake_desktop.h"

namespace showcast::app {
namespace {

using testing::FakeBusyNote;
using testing::FakeShell;
using testing::FakeTimers;
using testing::FakeTray;
using testing::FakeView;

// The wireless address goes both into the probe's record and into the simulated wireless adapter,
// so the two describe the same card. The others must differ from it to stand for separate cards.
constexpr sim::MacAddress kWirelessMac{0x00, 0x02, 0x2D, 0x11, 0x22, 0x33};
constexpr sim::MacAddress kWiredMac{0x00, 0x90, 0xD1, 0xAA, 0xBB, 0xCC};
constexpr sim::MacAddress kOtherMac{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};

// Each answer comes from a public field that a test sets before the start, and most calls append a
// label to calls, with their argument where it matters. ComputerName and DisplayWidth leave no
// label, and waits go to waitedMs, so exact comparisons of calls do not include them.
class ScriptedPorts final : public StartupPorts {
 public:
  std::int32_t WindowsVersionCode() override {
    calls.push_back("version");
    return versionCode;
  }
  // A returned text is the fatal message, and an empty optional means the library loaded.
  std::optional<std::string> LoadCaptureLibrary() override {
    calls.push_back("capture");
    return captureFatal;
  }
  std::optional<std::string> ProbeAdapter(std::int32_t code, AdapterState& state) override {
    calls.push_back("probe " + std::to_string(code));
    // Without a card the state is left as the caller passed it. The fatal text is returned
    // independently, so a test can combine a present card with a failed probe.
    if (adapterPresent) {
      state.adapterPresent = true;
      state.adapterKind = 1;
      std::memcpy(state.macRecord.mac, kWirelessMac.data(), kWirelessMac.size());
      // The same service name as the wireless adapter in WriteWorld.
      std::strcpy(state.descriptor.serviceName, "PRISM");
      state.startConnection = startConnection;
    }
    return probeFatal;
  }
  void InitSocket() override { calls.push_back("init socket"); }
  void PingInit() override { calls.push_back("ping init"); }
  bool PingAnswers(const std::string& address) override {
    calls.push_back("ping " + address);
    return gatewayAnswers;
  }
  void DrainDiscovery() override { calls.push_back("drain"); }
  std::size_t SearchGateways(int maxRuns) override {
    calls.push_back("search " + std::to_string(maxRuns));
    return gatewaysFound;
  }
  // The two forms get different labels, so a test can tell which release was started.
  void ReleaseAddresses(bool allAdapters) override {
    calls.push_back(allAdapters ? "release all" : "release");
  }
  std::optional<bool> StopWirelessServiceIfRunning() override {
    calls.push_back("service");
    return serviceRunning;
  }
  std::uint8_t ReadWepMode() override {
    calls.push_back("wep");
    return wepMode;
  }
  std::string ComputerName() override { return computerName; }
  int DisplayWidth() override { return displayWidth; }
  void InstallHooks() override { calls.push_back("hooks"); }
  bool CreateImageComponent() override {
    calls.push_back("image component");
    return true;
  }
  void StartBusyNote() override { calls.push_back("busynote"); }
  bool AddGlobalAtom() override {
    calls.push_back("atom");
    return atomWorks;
  }
  // Only notes the requested time and returns at once, so tests of waits and bounds take no real
  // time.
  void WaitPumping(int waitMs) override { waitedMs.push_back(waitMs); }

  bool Called(const std::string& call) const {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }
  // A call that never happened gets calls.size(), one past the last valid index.
  std::size_t IndexOf(const std::string& call) const {
    return static_cast<std::size_t>(std::find(calls.begin(), calls.end(), call) - calls.begin());
  }

  std::int32_t versionCode = 3;
  std::optional<std::string> captureFatal;
  std::optional<std::string> probeFatal;
  bool adapterPresent = true;
  bool gatewayAnswers = false;
  std::size_t gatewaysFound = 0;
  std::optional<bool> serviceRunning = false;
  std::uint8_t wepMode = 0;
  std::string computerName = "presenter-laptop";
  int displayWidth = 1024;
  bool atomWorks = true;
  // The connection NetworkManager runs on the card's device, as the probe reads it.
  std::optional<join::StartConnection> startConnection;
  std::vector<std::string> calls;
  std::vector<int> waitedMs;
};

// A BusyNote window that appears after a number of looks.
class AppearingBusyNote final : public BusyNoteLink {
 public:
  // The count goes up before the comparison: with the default of 3, looks one to three find
  // nothing and the fourth finds the window.
  bool IsVisible() override { return ++looks > looksBeforeVisible; }
  bool Post(std::uint32_t message, std::uintptr_t wParam) override {
    posted.emplace_back(message, wParam);
    return true;
  }
  int looks = 0;
  int looksBeforeVisible = 3;
  std::vector<std::pair<std::uint32_t, std::uintptr_t>> posted;
};

// Holds one simulated PC and one window for a start. The view, tray, timers, BusyNote and queue
// are declared before window_ because members are built in declaration order and the window's
// constructor is handed them.
class StartupTest : public ::testing::Test {
 protected:
  StartupTest() : window_({view_, tray_, timers_, busyNote_, queue_}, {}, "showcast") {}

  // A PC of `family` with a wired adapter (fixed address) and the wireless one (DHCP).
  void WriteWorld(sim::WindowsFamily family, const std::vector<sim::NetworkAdapter>& extra = {}) {
    sim::WorldBuilder builder;
    auto wired = sim::MakeWiredAdapter("0000", "EL90X", "3Com EtherLink XL", kWiredMac);
    wired.ip.address = "192.168.100.200";
    wired.ip.mask = "255.255.255.0";
    auto wireless =
        sim::MakeWirelessAdapter("0001", "PRISM", "PRISM Wireless LAN", kWirelessMac, "prism");
    wireless.ip.dhcpEnabled = true;
    wireless.ip.address = "10.0.0.5";
    wireless.ip.mask = "255.0.0.0";
    // The base world has two adapters, so tests that use it see the warning about several network
    // cards unless the start ends earlier.
    builder.Family(family).Adapter(wired).Adapter(wireless);
    for (auto& adapter : extra) builder.Adapter(adapter);
    // A fatal assertion in a helper returns from the helper only, so the test body still runs on
    // after a failed write.
    ASSERT_FALSE(showcast::testing::WriteProcessWorld(builder).empty());
  }

  // Reads ports_ and settings_ at the moment of the call, so a test must change them first. The
  // results stay in state_, window_ and the fakes.
  StartupOutcome Run() { return RunStartup(window_, ports_, settings_, state_); }

  FakeView view_;
  FakeTray tray_;
  FakeTimers timers_;
  AppearingBusyNote busyNote_;
  platform::MessageQueue queue_;
  MainWindow window_;
  ScriptedPorts ports_;
  StartupSettings settings_;
  StartupState state_;
};

// Compares the complete call list, so an added, missing or reordered call fails here.
TEST_F(StartupTest, XpWithACardAndNoGatewayOpensOnWelcomeWithEverythingArmedInOrder) {
  WriteWorld(sim::WindowsFamily::kWinXp);
  ports_.serviceRunning = true;
  ports_.wepMode = 1;
  const StartupOutcome outcome = Run();
  ASSERT_FALSE(outcome.fatalMessage);
  // The ping gets no answer, so neither drain nor search appears. The card is present, so no
  // address is released, and the image component is not asked for on XP.
  EXPECT_EQ(ports_.calls, (std::vector<std::string>{"version", "capture", "probe 3", "init socket",
                                                    "ping init", "ping 192.168.1.253", "service",
                                                    "wep", "hooks", "busynote", "atom"}));
  EXPECT_TRUE(state_.onWinXP);
  EXPECT_FALSE(state_.onWin98);
  EXPECT_EQ(window_.screen(), Screen::kWelcome);
  EXPECT_EQ(window_.wizardState(), 0);
  EXPECT_TRUE(state_.zeroConfigWasRunning);
  EXPECT_TRUE(window_.xpWepActive());
  // The wired and the wireless adapter make two, which is what brings up the single Caution
  // message checked below.
  EXPECT_EQ(state_.networkCardCount, 2);
  EXPECT_TRUE(state_.dhcpInUse) << "the wireless adapter's record takes DHCP";
  ASSERT_EQ(view_.messages.size(), 1u);
  EXPECT_EQ(view_.messages[0].caption, "Caution");
  EXPECT_NE(view_.messages[0].text.find("more than one network card"), std::string::npos);
  EXPECT_EQ(state_.computerName, "presenter-laptop");
  EXPECT_TRUE(window_.trayIconShown());
  EXPECT_EQ(view_.status, "Press Search to find KRV20 ...");
  EXPECT_EQ(window_.options().displayModeIndex, 1);
  EXPECT_EQ(timers_.running.at(kBlinkTimer), 800);
  EXPECT_FALSE(state_.imageComponent);
  EXPECT_TRUE(state_.busyNoteFound);
  EXPECT_EQ(busyNote_.posted,
            (std::vector<std::pair<std::uint32_t, std::uintptr_t>>{{message::kBusyNoteShow, 0}}));
  // Three failed looks, each followed by a wait, come before the fourth look that succeeds.
  EXPECT_EQ(ports_.waitedMs, (std::vector<int>{10, 10, 10})) << "looked every 10 ms";
  EXPECT_TRUE(state_.atomAdded);
  EXPECT_EQ(view_.windowRedraws, 1);
}

TEST_F(StartupTest, GatewayAtTheFactoryAddressOpensThePresentationOptions) {
  WriteWorld(sim::WindowsFamily::kWinXp);
  // A value other than the default shows that the ping goes to the configured address.
  settings_.factoryAddress = "127.0.0.1";
  ports_.gatewayAnswers = true;
  ports_.gatewaysFound = 1;
  ASSERT_FALSE(Run().fatalMessage);
  // The number in the label is the maximum of runs passed to the search, and the drain has to come
  // before it.
  EXPECT_LT(ports_.IndexOf("drain"), ports_.IndexOf("search 3"));
  EXPECT_TRUE(ports_.Called("ping 127.0.0.1"));
  EXPECT_EQ(window_.screen(), Screen::kPresentationOptions);
  EXPECT_EQ(window_.wizardState(), 2);
  EXPECT_TRUE(view_.IsControlVisible(control::kSend));
  EXPECT_TRUE(view_.IsControlEnabled(control::kSend));
  // Stop is already shown next to Send but stays disabled after the start.
  EXPECT_TRUE(view_.IsControlVisible(control::kStop));
  EXPECT_FALSE(view_.IsControlEnabled(control::kStop));
}

struct FirstScreenCase {
  const char* name;
  bool adapterPresent;
  bool gatewayAnswers;
  std::size_t found;
  std::int32_t versionCode;
  Screen screen;
  const char* release;  // the release started, or "" for none
};

// A gateway that is found opens the presentation options even without a card. With none found, a
// card leads to the welcome screen, and no card leads to the network instructions and a release of
// addresses.
TEST(FirstScreenTest, FollowsTheAdapterThePingAndTheSearch) {
  const std::vector<FirstScreenCase> cases = {
      {"adapter, no answer", true, false, 0, 3, Screen::kWelcome, ""},
      {"adapter, answer, nothing found", true, true, 0, 3, Screen::kWelcome, ""},
      {"no adapter, found", false, true, 2, 3, Screen::kPresentationOptions, ""},
      {"no adapter on XP", false, false, 0, 3, Screen::kNetworkInstructions, "release"},
      {"no adapter on 98", false, true, 0, 1, Screen::kNetworkInstructions, "release all"},
      {"no adapter on ME", false, false, 0, 4, Screen::kNetworkInstructions, "release all"},
  };
  // Shell, ports and state are new for each row, so calls, waits and visible controls from one row
  // cannot satisfy the checks of the next.
  for (const FirstScreenCase& c : cases) {
    FakeShell shell;
    FakeView& view = shell.view;
    MainWindow& window = shell.window;
    ScriptedPorts ports;
    ports.adapterPresent = c.adapterPresent;
    ports.gatewayAnswers = c.gatewayAnswers;
    ports.gatewaysFound = c.found;
    ports.versionCode = c.versionCode;
    StartupSettings settings;
    // With no time allowed for BusyNote, the rows need not care whether its window ever appears.
    settings.busyNoteWaitMs = 0;
    StartupState state;
    ASSERT_FALSE(RunStartup(window, ports, settings, state).fatalMessage) << c.name;
    EXPECT_EQ(window.screen(), c.screen) << c.name;
    const bool released = ports.Called("release") || ports.Called("release all");
    // Wrapped in a string so that the text is compared and not the pointer.
    EXPECT_EQ(released, std::string(c.release) != "") << c.name;
    EXPECT_EQ(state.addressesReleased, released) << c.name << ": leaving renews what was released";
    if (released) {
      EXPECT_TRUE(ports.Called(c.release)) << c.name;
      // The first wait of the whole start is the full second that belongs to the release, ahead of
      // any wait for BusyNote.
      EXPECT_EQ(ports.waitedMs.front(), 1000) << c.name;
      EXPECT_FALSE(view.IsControlVisible(control::kUseAdHoc)) << c.name;
      EXPECT_FALSE(view.IsControlEnabled(control::kUseAdHoc)) << c.name;
    }
    // Only the ping decides whether a search runs, in both directions: an answer always leads to
    // one, and silence skips it.
    EXPECT_EQ(ports.Called("search 3"), c.gatewayAnswers) << c.name;
  }
}

TEST_F(StartupTest, MissingLibrariesEndTheStartAtOnceWithTheirMessage) {
  WriteWorld(sim::WindowsFamily::kWin9x);
  ports_.captureFatal = "Load library libProjector.so fail ! ";
  StartupOutcome outcome = Run();
  EXPECT_EQ(outcome.fatalMessage, "Load library libProjector.so fail ! ");
  // The start ends before the probe, so nothing after the capture library has been touched.
  EXPECT_EQ(ports_.calls, (std::vector<std::string>{"version", "capture"}));

  // The second half needs its own ports and state, because the first start has already filled
  // calls and the failed capture library would end this one too early.
  ScriptedPorts probeFails;
  probeFails.versionCode = 1;
  probeFails.probeFatal = "Load library libKestrelCard.so fail ! ";
  StartupState state;
  outcome = RunStartup(window_, probeFails, settings_, state);
  EXPECT_EQ(outcome.fatalMessage, "Load library libKestrelCard.so fail ! ");
  // These two stand for the later steps: a failed probe must leave no hooks installed and no
  // BusyNote started.
  EXPECT_FALSE(probeFails.Called("busynote"));
  EXPECT_FALSE(probeFails.Called("hooks"));
}

TEST_F(StartupTest, NetworkCardsCountWithoutDialUpOn98ButWithItOn2000) {
  // Differs from the wired adapter in its PPP service name and its address, and is added as a
  // third record to both worlds.
  auto dialUp = sim::MakeWiredAdapter("0002", "PPP", "Dial-Up PPP Adapter", kOtherMac);
  WriteWorld(sim::WindowsFamily::kWin9x, {dialUp});
  ports_.versionCode = 1;
  ASSERT_FALSE(Run().fatalMessage);
  // Three records are in the world, but the dial-up one is left out on 98, so wired and wireless
  // remain.
  EXPECT_EQ(state_.networkCardCount, 2);
  EXPECT_TRUE(state_.dhcpInUse);
  ASSERT_EQ(view_.messages.size(), 1u);
  EXPECT_TRUE(state_.imageComponent) << "the older capture path exists on 95/98";

  WriteWorld(sim::WindowsFamily::kWin2000, {dialUp});
  // New ports, state and window for the second start: the message count of 1 below would otherwise
  // include the warning from the 98 start.
  ScriptedPorts ports;
  ports.versionCode = 2;
  StartupState state;
  FakeShell shell;
  FakeView& view = shell.view;
  MainWindow& window = shell.window;
  ASSERT_FALSE(RunStartup(window, ports, settings_, state).fatalMessage);
  EXPECT_EQ(state.networkCardCount, 3) << "the dial-up record counts on 2000";
  EXPECT_EQ(view.messages.size(), 1u);
  EXPECT_FALSE(ports.Called("service")) << "the wireless service step is XP's alone";
}

// The world is built by hand because WriteWorld adds a wired adapter, and that second card would
// bring up the warning.
TEST_F(StartupTest, OneCardNeedsNoWarningAndMeAsksTheRegistryForDhcp) {
  sim::WorldBuilder builder;
  auto wireless =
      sim::MakeWirelessAdapter("0001", "PRISM", "PRISM Wireless LAN", kWirelessMac, "prism");
  wireless.ip.address = "10.0.0.5";
  wireless.ip.mask = "255.0.0.0";
  wireless.ip.dhcpEnabled = true;
  builder.Family(sim::WindowsFamily::kWinMe).Adapter(wireless);
  ASSERT_FALSE(showcast::testing::WriteProcessWorld(builder).empty());
  ports_.versionCode = 4;
  ASSERT_FALSE(Run().fatalMessage);
  EXPECT_TRUE(view_.messages.empty());
  EXPECT_TRUE(state_.dhcpInUse);
  EXPECT_TRUE(state_.onWinMe);
  EXPECT_TRUE(state_.onWin98) << "ME is handled as 98 from the card check on";
  EXPECT_TRUE(state_.imageComponent);
}

// The counterpart of the previous test: the wireless adapter has a fixed address and no DHCP
// setting, so the same version code must leave dhcpInUse false.
TEST_F(StartupTest, MeWithAFixedAddressInTheRegistryKeepsDhcpOff) {
  sim::WorldBuilder builder;
  auto wireless =
      sim::MakeWirelessAdapter("0001", "PRISM", "PRISM Wireless LAN", kWirelessMac, "prism");
  wireless.ip.address = "10.0.0.5";
  wireless.ip.mask = "255.0.0.0";
  builder.Family(sim::WindowsFamily::kWinMe)
      .Adapter(wireless)
      .Adapter(sim::MakeWiredAdapter("0000", "EL90X", "3Com EtherLink XL", kWiredMac));
  ASSERT_FALSE(showcast::testing::WriteProcessWorld(builder).empty());
  ports_.versionCode = 4;
  ASSERT_FALSE(Run().fatalMessage);
  EXPECT_FALSE(state_.dhcpInUse);
}

TEST_F(StartupTest, BusyNoteThatNeverAppearsIsGivenUpAfterTheBound) {
  WriteWorld(sim::WindowsFamily::kWinXp);
  // Far more looks than the bound allows, so only the bound can end the waiting.
  busyNote_.looksBeforeVisible = 1'000'000;
  settings_.busyNoteWaitMs = 200;
  ASSERT_FALSE(Run().fatalMessage);
  EXPECT_FALSE(state_.busyNoteFound);
  EXPECT_TRUE(busyNote_.posted.empty());
  // Twenty waits of 10 ms reach 200 exactly, and one more is made before the start gives up.
  EXPECT_EQ(ports_.waitedMs.size(), 21u) << "every 10 ms up to the bound";
  EXPECT_TRUE(ports_.Called("atom")) << "the start goes on without it";
}

// The atom is the last port call of the start, so the first screen is already open when it fails
// and must stay as it is.
TEST_F(StartupTest, AtomFailureSkipsOnlyTheFinalRedraw) {
  WriteWorld(sim::WindowsFamily::kWinXp);
  ports_.atomWorks = false;
  ASSERT_FALSE(Run().fatalMessage);
  EXPECT_FALSE(state_.atomAdded);
  EXPECT_EQ(view_.windowRedraws, 0);
  EXPECT_EQ(window_.screen(), Screen::kWelcome);
}

TEST_F(StartupTest, LongComputerNamesAreCut) {
  WriteWorld(sim::WindowsFamily::kWinXp);
  // Eight characters over the limit: of 40 the first 32 are kept, and the long name does not stop
  // the start.
  ports_.computerName = std::string(40, 'n');
  ASSERT_FALSE(Run().fatalMessage);
  EXPECT_EQ(state_.computerName, std::string(32, 'n'));
}

// The expected mode is 1 when High-Speed Mode stays on and 0 when the switch went through.
struct OwnNetworkCase {
  const char* name;
  join::OwnSecurity security;
  int highSpeedAfterSwitch;
  std::string message;  // "" for none
};

class OwnNetworkSwitch : public StartupTest,
                         public ::testing::WithParamInterface<OwnNetworkCase> {};

// A gateway can be handed a WEP key at most: with the PC's own network on WPA, switching
// High-Speed Mode off is refused with one message that names the network, as on XP with WEP.
TEST_P(OwnNetworkSwitch, HighSpeedModeStaysOnForAWpaNetwork) {
  const OwnNetworkCase& c = GetParam();
  WriteWorld(sim::WindowsFamily::kWinXp);
  // The newline in the network name is deliberate: the message shows it as a question mark, so a
  // name cannot break the message's own lines.
  ports_.startConnection = join::StartConnection{"office-uuid", "Office\n5G", "wlan0", c.security};
  ASSERT_FALSE(Run().fatalMessage);
  // The world has two cards, so the start has already shown its warning. Without this, messages[0]
  // would be that one and not the answer to the switch.
  view_.messages.clear();
  window_.OnCommand(control::kUseAdHoc);
  EXPECT_EQ(window_.highSpeedMode(), c.highSpeedAfterSwitch);
  if (c.message.empty()) {
    EXPECT_TRUE(view_.messages.empty());
    // The remaining checks describe a refusal and read messages[0], which does not exist when the
    // switch is allowed.
    return;
  }
  ASSERT_EQ(view_.messages.size(), 1u);
  EXPECT_EQ(view_.messages[0].text, c.message);
  EXPECT_EQ(view_.messages[0].caption, "Caution");
  EXPECT_EQ(view_.PictureOf(control::kUseAdHoc), "USEADHOCD");
}

// WPA alone is refused. WEP and an open network both let the mode go to 0 without a message.
INSTANTIATE_TEST_SUITE_P(
    Startup, OwnNetworkSwitch,
    ::testing::Values(OwnNetworkCase{"Wpa", join::OwnSecurity::kWpa, 1,
                                     "Your network \"Office?5G\" uses WPA, which the KRV20 "
                                     "cannot join.\nOnly High-Speed Mode is supported."},
                      OwnNetworkCase{"Wep", join::OwnSecurity::kWep, 0, ""},
                      OwnNetworkCase{"Open", join::OwnSecurity::kOpen, 0, ""}),
    showcast::testing::CaseName);

}  // namespace
}  // namespace showcast::app
