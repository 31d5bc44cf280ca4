// The real start ports where they touch the simulated PC: the wireless service kept in the world,
// the address release that stands for Windows' own, and the settings read from the environment.
#include "showcast/startup/program_libraries.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "showcast/startup/address_command_runner.h"
#include "sim/world_file.h"
#include "tests/sim/world_env.h"
#include "tests/window/fake_desktop.h"

namespace showcast::app {
namespace {

using testing::FakeBusyNote;
using testing::FakeTimers;
using testing::FakeTray;
using testing::FakeView;

// WriteWorld adds the wired adapter first and the wireless one second, so adapters.at(0) is the
// wired one and adapters.at(1) the wireless one throughout these tests.
constexpr sim::MacAddress kWirelessMac{0x00, 0x02, 0x2D, 0x11, 0x22, 0x33};
constexpr sim::MacAddress kWiredMac{0x00, 0x90, 0xD1, 0xAA, 0xBB, 0xCC};

class ProgramPortsTest : public ::testing::Test {
 protected:
  // Members are built in the order they are declared, not in the order written here. The fakes and
  // queue_ must therefore stay above window_, and window_ above ports_.
  ProgramPortsTest()
      : window_({view_, tray_, timers_, busyNote_, queue_}, {}, "showcast"),
        ports_({window_,
                queue_,
                [] { return 800; },
                "",
                {},
                {},
                [this](StartupChange change) { SeeBeforeChange(change); }},
               {}) {}

  // What the simulated PC looked like when start-up said it was about to change it.
  struct Seen {
    StartupChange change;
    std::string service;
    std::string wirelessAddress;
    bool operator==(const Seen&) const = default;
  };
  // Reads the world file at the moment of the call, so what it records shows whether the file had
  // been changed yet. SHOWCAST_WORLD must be set by then, which is why each test writes its world
  // before using the ports.
  void SeeBeforeChange(StartupChange change) {
    const sim::World world = Saved(std::getenv("SHOWCAST_WORLD"));
    // A world without services is recorded as an empty service state, not as a failure.
    const auto services = world.others.find("services");
    seen_.push_back({change, services != world.others.end() ? services->value("WZCSVC", "") : "",
                     world.adapters.at(1).ip.address});
  }

  std::string WriteWorld(const nlohmann::json& services) {
    sim::WorldBuilder builder;
    auto wired = sim::MakeWiredAdapter("0000", "EL90X", "3Com EtherLink XL", kWiredMac);
    wired.ip.address = "192.168.100.200";
    wired.ip.mask = "255.255.255.0";
    auto wireless =
        sim::MakeWirelessAdapter("0001", "PRISM", "PRISM Wireless LAN", kWirelessMac, "prism");
    wireless.ip.dhcpEnabled = true;
    wireless.ip.address = "10.0.0.5";
    wireless.ip.mask = "255.0.0.0";
    wireless.ip.leaseAddress = "10.0.0.5";
    wireless.ip.leaseMask = "255.0.0.0";
    builder.Family(sim::WindowsFamily::kWinXp).Adapter(wired).Adapter(wireless);
    if (!services.is_null()) builder.Built().others["services"] = services;
    return showcast::testing::WriteProcessWorld(builder);
  }

  // A file that cannot be loaded fails the test but still returns an empty World, so a later
  // adapters.at() throws instead of reading past the end.
  sim::World Saved(const std::string& path) {
    std::string error;
    auto world = sim::WorldFile(path).Load(error);
    EXPECT_TRUE(world) << error;
    return world.value_or(sim::World{});
  }

  FakeView view_;
  FakeTray tray_;
  FakeTimers timers_;
  FakeBusyNote busyNote_;
  platform::MessageQueue queue_;
  MainWindow window_;
  ProgramPorts ports_;
  std::vector<Seen> seen_;
};

TEST_F(ProgramPortsTest, WirelessServiceOfTheWorldIsStoppedOnceAndTheStopIsSaved) {
  const std::string path = WriteWorld({{"WZCSVC", "running"}});
  // The answer has three values: true when a running service was stopped, false when it was not
  // running, and nullopt when the world has no service to read.
  EXPECT_EQ(ports_.StopWirelessServiceIfRunning(), std::optional<bool>(true));
  EXPECT_EQ(Saved(path).others.at("services").at("WZCSVC"), "stopped");
  EXPECT_EQ(ports_.StopWirelessServiceIfRunning(), std::optional<bool>(false));
  // Told once, while the service still ran, so the program could record it first.
  EXPECT_EQ(seen_,
            (std::vector<Seen>{{StartupChange::kStopWirelessService, "running", "10.0.0.5"}}));

  WriteWorld(nullptr);
  EXPECT_EQ(ports_.StopWirelessServiceIfRunning(), std::nullopt) << "no service to read";
}

// Leaving starts the service start-up stopped; on XP it takes the card back to its preferred
// network. A service already running does nothing of the kind.
TEST_F(ProgramPortsTest, StartingTheStoppedServiceTakesTheCardToItsPreferredNetwork) {
  const std::string path = WriteWorld({{"WZCSVC", "stopped"}});
  const sim::MacAddress office{0x00, 0xA0, 0xC5, 0x00, 0x00, 0x01};
  std::string error;
  // Puts "Office" in range and on the card's preferred list, but drops the card's association, so
  // any association seen later was made by starting the service. Returning true lets Update save
  // the change.
  const auto offTheAir = [&](sim::World& world) {
    world.networks = {{"Office", office, 6, true, false, 70, 100}};
    world.adapters.at(1).card->preferredNetworks = {{"Office"}};
    world.adapters.at(1).card->association = {};
    return true;
  };
  ASSERT_TRUE(sim::WorldFile(path).Update(offTheAir, error)) << error;

  ports_.StartWirelessService();
  sim::World world = Saved(path);
  EXPECT_EQ(world.others.at("services").at("WZCSVC"), "running");
  const sim::WirelessCard& card = *world.adapters.at(1).card;
  EXPECT_EQ(card.association.linkState, 5);
  EXPECT_EQ(sim::MacText(card.association.bssid), sim::MacText(office));
  // The network name as hex, two digits a character: "O" is 4F, "f" is 66, "i" is 69, "c" is 63
  // and "e" is 65.
  EXPECT_EQ(card.settings.value("ssidHex", ""), "4F6666696365");

  // Only the networks and the card are reset. The service is still "running" from the first start,
  // so the second start has nothing to do and the link state is 6, not the 5 seen above.
  ASSERT_TRUE(sim::WorldFile(path).Update(offTheAir, error)) << error;
  ports_.StartWirelessService();
  EXPECT_EQ(Saved(path).adapters.at(1).card->association.linkState, 6);
}

TEST_F(ProgramPortsTest, ReleaseOnTheSimulatedPcCoversEveryDhcpAdapter) {
  const std::string path = WriteWorld(nullptr);
  ports_.ReleaseAddresses(false);
  const sim::World world = Saved(path);
  EXPECT_EQ(world.adapters.at(0).ip.address, "192.168.100.200") << "a fixed address stays";
  EXPECT_EQ(world.adapters.at(1).ip.address, "0.0.0.0");
  EXPECT_EQ(seen_, (std::vector<Seen>{{StartupChange::kReleaseAddresses, "", "10.0.0.5"}}))
      << "told before the address went";
}

TEST_F(ProgramPortsTest, AddressCommandsRunInTheOrderGivenAndFinishBeforeTheRunnerGoes) {
  const std::string path = WriteWorld(nullptr);
  {
    AddressCommandRunner runner([] { return std::string(); });
    runner.Start(join::AddressCommand::kRelease);
    // Waits for the release to be carried out, so the file can be read straight afterwards. The
    // runner still takes new commands after it.
    runner.Finish();
    EXPECT_EQ(Saved(path).adapters.at(1).ip.address, "0.0.0.0");
    EXPECT_EQ(Saved(path).adapters.at(0).ip.address, "192.168.100.200");
    runner.Start(join::AddressCommand::kRenewAll);
    runner.Start(join::AddressCommand::kReleaseAll);
    runner.Start(join::AddressCommand::kRenew);
  }
  EXPECT_EQ(Saved(path).adapters.at(1).ip.address, "10.0.0.5")
      << "the renew queued last was still carried out, after the release before it";
}

TEST(ProgramSettingsTest, EnvironmentOverridesAndRefusesBadValues) {
  setenv("SHOWCAST_FACTORY_ADDRESS", "127.0.0.1", 1);
  setenv("SHOWCAST_DISCOVERY_PORT", "40000", 1);
  // Above 65535, the highest port number, so the setting is refused and the default 14671 stays.
  setenv("SHOWCAST_BIND_PORT", "70000", 1);
  // Spaces and a semicolon do not belong in a service name. The whole value is refused, not
  // trimmed to a usable part, and the setting stays empty.
  setenv("SHOWCAST_WIRELESS_SERVICE", "--now; reboot", 1);
  std::string problems;
  ProgramSettings settings = ProgramSettingsFromEnvironment(problems);
  EXPECT_EQ(settings.startup.factoryAddress, "127.0.0.1");
  EXPECT_EQ(settings.discovery.destinationPort, 40000);
  EXPECT_EQ(settings.discovery.bindPort, 14671) << "an out-of-range port keeps the default";
  EXPECT_EQ(settings.wirelessService, "");
  // Each refused variable is named in problems, so one bad value does not hide another.
  EXPECT_NE(problems.find("SHOWCAST_BIND_PORT"), std::string::npos);
  EXPECT_NE(problems.find("SHOWCAST_WIRELESS_SERVICE"), std::string::npos);

  setenv("SHOWCAST_WIRELESS_SERVICE", "wpa_supplicant@wlan0.service", 1);
  unsetenv("SHOWCAST_BIND_PORT");
  // The same problems string is passed in with the earlier complaints still in it. It comes back
  // empty, so each call starts the list afresh.
  settings = ProgramSettingsFromEnvironment(problems);
  EXPECT_EQ(settings.wirelessService, "wpa_supplicant@wlan0.service");
  EXPECT_EQ(problems, "");
  // The environment belongs to the whole process, so the variables are removed both to read the
  // defaults below and to keep them from reaching later tests. SHOWCAST_BIND_PORT is already gone
  // by here.
  for (const char* name :
       {"SHOWCAST_FACTORY_ADDRESS", "SHOWCAST_DISCOVERY_PORT", "SHOWCAST_WIRELESS_SERVICE"}) {
    unsetenv(name);
  }
  settings = ProgramSettingsFromEnvironment(problems);
  EXPECT_EQ(settings.startup.factoryAddress, "192.168.1.253");
  EXPECT_EQ(settings.discovery.destinationAddress, "255.255.255.255");
  EXPECT_EQ(settings.discovery.destinationPort, 14671);
}

}  // namespace
}  // namespace showcast::app
