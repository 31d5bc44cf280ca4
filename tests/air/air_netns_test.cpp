// The air world against a real kernel: namespaces, bridges and servers made by showcast-air for a
// small world file, the PC's programs run inside it, and everything removed again. Needs root;
// skips itself otherwise.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "tests/air/air_run.h"

namespace showcast::sim::air {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::RunCommand;
using Clock = std::chrono::steady_clock;

constexpr const char* kWirelessMac = "0002A5123456";
constexpr const char* kOffice = "00A0C5000001";
constexpr const char* kLocked = "00A0C5000002";
constexpr const char* kGatewayMac = "00022D4F2A01";

constexpr const char* kWorld = R"({
  "windows": {"family": "XP", "major": 5, "minor": 1, "build": 2600},
  "adapters": [
    {"description": "Wireless LAN", "serviceName": "@WIRELESS@", "classSubkey": "0001",
     "mac": "0002A5123456",
     "card": {"kind": "standard", "settings": {},
              "association": {"linkState": 6, "bssid": "000000000000", "channel": 0}}},
    {"description": "Ethernet", "serviceName": "ETH0", "classSubkey": "0000",
     "mac": "00163E000001"}
  ],
  "networks": [
    {"ssid": "Office", "bssid": "00A0C5000001", "channel": 6, "mode": "infrastructure",
     "privacy": false, "signal": 70},
    {"ssid": "Locked", "bssid": "00A0C5000002", "channel": 11, "mode": "infrastructure",
     "privacy": true, "signal": 50}
  ],
  "air": {
    "networks": [
      {"bssid": "00A0C5000001", "subnet": "10.61.0.0/24",
       "dhcp": {"from": "10.61.0.100", "to": "10.61.0.150"}},
      {"bssid": "00A0C5000002", "subnet": "10.62.0.0/24",
       "dhcp": {"from": "10.62.0.100", "to": "10.62.0.150"}}
    ],
    "wired": {"subnet": "10.63.0.0/24"},
    "gateways": [{"name": "Room 12", "mac": "00022D4F2A01", "password": "secret"}]
  }
})";

using testing_air::Quote;

// The process ids whose command line holds every one of `parts`.
std::vector<pid_t> ProcessesWith(const std::vector<std::string>& parts) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "cmdline");
    std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ranges::replace(line, '\0', ' ');
    if (std::ranges::all_of(
            parts, [&](const std::string& p) { return line.find(p) != std::string::npos; })) {
      found.push_back(static_cast<pid_t>(std::stol(name)));
    }
  }
  return found;
}

class AirWorld : public testing_air::AirTest {
 protected:
  AirWorld() : AirTest("t", kWorld) {}

  testing::ToolRun Air(const std::string& arguments) { return run_->Air(arguments); }
  testing::ToolRun Cli(const std::string& arguments) { return run_->Cli(arguments); }
  testing::ToolRun CliUntil(const std::string& arguments, const std::string& text) {
    return run_->CliUntil(arguments, text);
  }

  void Associate(const char* bssid, bool framesPass = true) {
    std::string error;
    ASSERT_TRUE(WorldFile(world_).Update(
        [&](World& world) {
          Association& association = WirelessAdapter(world)->card->association;
          association.linkState = 5;
          association.bssid = *ParseMac(bssid);
          association.framesPass = framesPass;
          return true;
        },
        error))
        << error;
  }

  void Disassociate() {
    std::string error;
    ASSERT_TRUE(WorldFile(world_).Update(
        [](World& world) {
          WirelessAdapter(world)->card->association = Association{};
          return true;
        },
        error))
        << error;
  }

  // Sends the gateway settings from inside the PC's namespace: " MAC ADDRESS MASK CODE PASSWORD
  // SSID".
  testing::ToolRun Send(const std::string& arguments) {
    return run_->InPc("env SHOWCAST_SETTINGS_TIMEOUT_MS=1500 " +
                      std::string(SEND_GATEWAY_SETTINGS) + arguments);
  }

  std::string WirelessBridge(const std::string& expected) { return Bridge("pc0", expected); }

  // The bridge a link's air end sits on, once it is `expected` or two seconds have gone; prints
  // how long the link took to follow.
  std::string Bridge(const std::string& airEnd, const std::string& expected) {
    const auto start = Clock::now();
    std::string bridge;
    do {
      const auto shown = RunCommand("ip -n " + prefix_ + "-air -o link show dev " + airEnd);
      const auto at = shown.out.find(" master ");
      bridge = at == std::string::npos
                   ? ""
                   : shown.out.substr(at + 8, shown.out.find(' ', at + 8) - at - 8);
      if (bridge == expected) break;
      std::this_thread::sleep_for(5ms);
    } while (Clock::now() - start < 2s);
    std::printf(
        "the link followed the world in %lld ms\n",
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()));
    return bridge;
  }
};

TEST_F(AirWorld, AssociationIsTheLinkAndEachNetworkLeasesItsOwnAddresses) {
  const auto up = Air("up " + Quote(world_));
  ASSERT_EQ(up.exitCode, 0) << up.out;
  EXPECT_NE(up.out.find("adapter " + wireless_ + " 0002A5123456 wireless: on no network"),
            std::string::npos)
      << up.out;
  EXPECT_NE(up.out.find("adapter ETH0 00163E000001 wired: on wired"), std::string::npos) << up.out;
  EXPECT_NE(up.out.find("gateway Room 12 00022D4F2A01 (KRV20-2A01): on gwlan0, 192.168.1.253/24"),
            std::string::npos)
      << up.out;
  std::string error;
  const auto world = WorldFile(world_).Load(error);
  ASSERT_TRUE(world) << error;
  EXPECT_TRUE(std::ranges::any_of(world->networks, [](const HeardNetwork& n) {
    return n.ssid == "KRV20-2A01" && MacText(n.bssid) == kGatewayMac && n.infrastructure;
  })) << "the gateway's own network is on the PC's air";

  Associate(kOffice);
  ASSERT_EQ(WirelessBridge("lan0"), "lan0");
  const auto office = Cli(std::string("adapter --mac ") + kWirelessMac + " --dhcp");
  ASSERT_EQ(office.exitCode, 0) << office.out;
  const auto leased = CliUntil("adapters", "10.61.0.1");
  EXPECT_NE(leased.out.find("10.61.0.1"), std::string::npos) << leased.out;

  // Roaming drops the link; the DHCP client left managing the adapter finds the gateway's server.
  Associate(kGatewayMac);
  ASSERT_EQ(WirelessBridge("gwlan0"), "gwlan0");
  const auto adapters = CliUntil("adapters", "192.168.1.1");
  EXPECT_NE(adapters.out.find("192.168.1.1"), std::string::npos) << adapters.out;
  // The default broadcast, from inside the PC's namespace: only the air hears it.
  const auto search = Cli("search --bind-port 0");
  EXPECT_EQ(search.exitCode, 0) << search.out;
  EXPECT_NE(search.out.find("Room 12"), std::string::npos) << search.out;

  const auto status = Air("status");
  EXPECT_NE(
      status.out.find("adapter " + wireless_ + " 0002A5123456 wireless: on gwlan0, 192.168.1.1"),
      std::string::npos)
      << status.out;
  EXPECT_NE(status.out.find("lease gwlan0: 192.168.1.1"), std::string::npos) << status.out;

  Disassociate();
  EXPECT_EQ(WirelessBridge(""), "");
}

// The join flow's other way: the PC on the gateway's network tells it the PC's own network and an
// address there, the gateway moves, and the PC finds it there once it is back on its network.
TEST_F(AirWorld, AcceptedSettingsMoveTheGatewayOntoThePcsNetwork) {
  ASSERT_EQ(Air("up " + Quote(world_)).exitCode, 0);
  Associate(kGatewayMac);
  ASSERT_EQ(WirelessBridge("gwlan0"), "gwlan0");
  ASSERT_EQ(Cli(std::string("adapter --mac ") + kWirelessMac + " --dhcp").exitCode, 0);
  const auto leased = CliUntil("adapters", "192.168.1.1");
  ASSERT_NE(leased.out.find("192.168.1.1"), std::string::npos) << leased.out << Air("status").out;

  // Channel 6, infrastructure: the code's low bits read 2.
  const std::string settings = std::string(" ") + kGatewayMac + " 10.61.0.200 255.255.255.0 26 ";
  EXPECT_NE(Send(settings + "wrong Office").out.find("result -1"), std::string::npos);
  EXPECT_NE(Send(std::string(" 00022D4F2AFF 10.61.0.200 255.255.255.0 26 secret Office"))
                .out.find("result 0"),
            std::string::npos)
      << "no gateway has that MAC";
  EXPECT_NE(Air("status").out.find("gateway Room 12 00022D4F2A01 (KRV20-2A01): on gwlan0, "
                                   "192.168.1.253/24"),
            std::string::npos)
      << "refused settings leave the gateway where it was";

  const auto accepted = Send(settings + "secret Office");
  EXPECT_NE(accepted.out.find("result 1"), std::string::npos) << accepted.out;
  EXPECT_EQ(Bridge("gw0", "lan0"), "lan0");
  EXPECT_NE(Air("status").out.find("gateway Room 12 00022D4F2A01 (KRV20-2A01): on lan0, "
                                   "10.61.0.200/24"),
            std::string::npos);

  Associate(kOffice);
  ASSERT_EQ(WirelessBridge("lan0"), "lan0");
  ASSERT_NE(CliUntil("adapters", "10.61.0.1").out.find("10.61.0.1"), std::string::npos);
  const auto search = CliUntil("search --bind-port 0", "10.61.0.200");
  EXPECT_NE(search.out.find("Room 12"), std::string::npos) << search.out;
  EXPECT_NE(search.out.find("10.61.0.200"), std::string::npos) << search.out;
}

TEST_F(AirWorld, AWrongKeyAssociatesButPassesNoFrame) {
  ASSERT_EQ(Air("up " + Quote(world_)).exitCode, 0);
  Associate(kLocked, false);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(WirelessBridge(""), "");
  // DHCP stays on and the call returns after its wait, but no server is ever heard.
  Cli(std::string("adapter --mac ") + kWirelessMac + " --dhcp");
  const auto adapters = Cli("adapters");
  const auto line = adapters.out.find("0002A5123456  " + wireless_);
  ASSERT_NE(line, std::string::npos) << adapters.out;
  EXPECT_NE(adapters.out.substr(line, adapters.out.find('\n', line) - line).find("no address"),
            std::string::npos)
      << adapters.out;
}

TEST_F(AirWorld, DownLeavesNothingAndUpClearsWhatACrashLeft) {
  ASSERT_EQ(Air("up " + Quote(world_)).exitCode, 0);
  // A crash of the keeper leaves namespaces and servers behind; the next up starts clean.
  const auto keepers = ProcessesWith({" keep ", "--prefix " + prefix_ + " "});
  ASSERT_EQ(keepers.size(), 1u);
  kill(keepers.front(), SIGKILL);
  const auto again = Air("up " + Quote(world_));
  ASSERT_EQ(again.exitCode, 0) << again.out;
  Associate(kOffice);
  ASSERT_EQ(WirelessBridge("lan0"), "lan0");

  ASSERT_EQ(Air("down").exitCode, 0);
  EXPECT_TRUE(NamespacesWithPrefix(prefix_).empty());
  const std::string state = (run_->dir() / "state").string();
  EXPECT_FALSE(fs::exists(state));
  // No server, gateway or keeper of ours runs on.
  EXPECT_TRUE(ProcessesWith({state}).empty());
  EXPECT_TRUE(ProcessesWith({" keep ", "--prefix " + prefix_ + " "}).empty());
  EXPECT_EQ(Air("status").exitCode, 1);
}

// A gateway that cannot start fails `up` at once, with its log's last line, and leaves nothing
// behind, also when that line names the gateway's port: readiness was once read from the log,
// where "14671" in "cannot bind ... :14671" passed for the ready line of a running gateway.
TEST_F(AirWorld, AGatewayThatDiesAtStartFailsUpWithItsLog) {
  const fs::path gateway = run_->dir() / "dying-gateway";
  std::ofstream(gateway) << "#!/bin/sh\necho 'krv20-gateway: cannot bind the session socket to "
                            "0.0.0.0:14671: Address already in use' >&2\nexit 1\n";
  fs::permissions(gateway, fs::perms::owner_all);
  const auto up = Air("up " + Quote(world_) + " --gateway-binary " + Quote(gateway.string()));
  EXPECT_EQ(up.exitCode, 1) << up.out;
  for (const char* part : {"the gateway Room 12", "exit status 1", "Address already in use"}) {
    EXPECT_NE(up.out.find(part), std::string::npos) << part << " in " << up.out;
  }
  EXPECT_TRUE(NamespacesWithPrefix(prefix_).empty());
}

}  // namespace
}  // namespace showcast::sim::air
