// GateLink's and EchoProbe's address helpers on a real link of the air world: the PC associated
// with a small DHCP network that also holds a host answering echo and one answering ARP alone.
// The helpers run inside the PC's namespace as the program runs them. Needs root; skips itself
// otherwise.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/air/air_run.h"

namespace showcast::sim::air {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::RunCommand;
using Clock = std::chrono::steady_clock;

constexpr const char* kWirelessMac = "0002A5123456";
constexpr const char* kOffice = "00A0C5000001";
constexpr const char* kSubnet = "10.71.0.";
constexpr int kBroadcastHost = 15;
constexpr const char* kMask = "255.255.255.240";
constexpr const char* kRouter = "10.71.0.1";
constexpr const char* kEchoNeighbour = "10.71.0.9";
constexpr const char* kArpNeighbour = "10.71.0.10";

// A /28 whose DHCP range is only three addresses, so the search walks into leases, neighbours,
// the router and both ends of the subnet.
constexpr const char* kWorld = R"({
  "windows": {"family": "XP", "major": 5, "minor": 1, "build": 2600},
  "adapters": [
    {"description": "Wireless LAN", "serviceName": "@WIRELESS@", "classSubkey": "0001",
     "mac": "0002A5123456",
     "card": {"kind": "standard", "settings": {},
              "association": {"linkState": 6, "bssid": "000000000000", "channel": 0}}}
  ],
  "networks": [
    {"ssid": "Office", "bssid": "00A0C5000001", "channel": 6, "mode": "infrastructure",
     "privacy": false, "signal": 70}
  ],
  "air": {
    "networks": [
      {"bssid": "00A0C5000001", "subnet": "10.71.0.0/28", "router": "10.71.0.1",
       "dhcp": {"from": "10.71.0.2", "to": "10.71.0.4"}}
    ]
  }
})";

using testing_air::Quote;

std::string Host(int number) {
  return kSubnet + std::to_string(number);
}

// The words of the line of `output` that starts with `word`; empty when there is none.
std::vector<std::string> LineOf(const std::string& output, const std::string& word) {
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string field; fields >> field;) words.push_back(field);
    if (!words.empty() && words.front() == word) return words;
  }
  return {};
}

struct StatusReply {
  int result = -1;
  std::string address;
  std::string mask;
};

struct FreeReply {
  int result = -1;
  std::vector<std::string> slots;  // every slot asked for, empty texts included
};

class AirHelpers : public testing_air::AirTest {
 protected:
  AirHelpers() : AirTest("h", kWorld) {}

  void BeforeDown() override {
    for (const std::string& neighbour : neighbours_) RunCommand("ip netns del " + neighbour);
  }

  void TearDown() override {
    AirTest::TearDown();
    // The PC's DHCP client kept its lease in the air world's own folder, which went with it.
    if (!wireless_.empty()) {
      EXPECT_FALSE(fs::exists(fs::path("/var/lib/dhcpcd") / (wireless_ + ".lease")));
    }
  }

  std::string AirNamespace() const { return run_->airNetns(); }
  testing::ToolRun InPc(const std::string& command) { return run_->InPc(command); }
  testing::ToolRun Cli(const std::string& arguments) { return run_->Cli(arguments); }

  StatusReply Status() {
    const auto run = InPc(std::string(NET_HELPERS_PROBE) + " status " + wireless_);
    const auto words = LineOf(run.out, "status");
    if (words.size() != 4) {
      ADD_FAILURE() << run.out;
      return {};
    }
    return {std::stoi(words[1]), words[2], words[3]};
  }

  // StartPing's result and how long it took, in milliseconds.
  std::pair<int, long> Ping(const std::string& address) {
    const auto run = InPc(std::string(NET_HELPERS_PROBE) + " ping " + address);
    const auto words = LineOf(run.out, "ping");
    if (words.size() != 3) {
      ADD_FAILURE() << run.out;
      return {-1, 0};
    }
    return {std::stoi(words[1]), std::stol(words[2])};
  }

  FreeReply Free(const std::string& own, int count) {
    const auto run =
        InPc(std::string(NET_HELPERS_PROBE) + " free " + own + " " + std::to_string(count));
    FreeReply reply;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("free ", 0) == 0) reply.result = std::stoi(line.substr(5));
      if (line.rfind("slot ", 0) == 0) reply.slots.push_back(line.substr(5));
    }
    EXPECT_EQ(reply.slots.size(), static_cast<std::size_t>(count)) << run.out;
    return reply;
  }

  void SetAssociation(bool associated) {
    std::string error;
    ASSERT_TRUE(WorldFile(world_).Update(
        [&](World& world) {
          Association& association = WirelessAdapter(world)->card->association;
          association = Association{};
          if (associated) {
            association.linkState = 5;
            association.bssid = *ParseMac(kOffice);
            association.framesPass = true;
          }
          return true;
        },
        error))
        << error;
  }

  // Waits up to two seconds for the PC's wireless link to sit on `bridge` (empty: on none).
  bool LinkOn(const std::string& bridge) {
    const auto deadline = Clock::now() + 2s;
    do {
      const auto shown = RunCommand("ip -n " + AirNamespace() + " -o link show dev pc0");
      const bool onBridge = shown.out.find(" master " + bridge + " ") != std::string::npos;
      const bool onNone = shown.out.find(" master ") == std::string::npos;
      if (bridge.empty() ? onNone : onBridge) return true;
      std::this_thread::sleep_for(10ms);
    } while (Clock::now() < deadline);
    return false;
  }

  // A host of its own namespace on the network's bridge, holding `addresses` (with prefix
  // lengths); `answersEcho` false makes it ignore echo requests while it still answers ARP.
  void AddNeighbour(const std::string& name, const std::vector<std::string>& addresses,
                    bool answersEcho) {
    const std::string netns = prefix_ + "-" + name;
    neighbours_.push_back(netns);
    const std::string inAir = "ip -n " + AirNamespace() + " ";
    const std::string inHost = "ip -n " + netns + " ";
    std::vector<std::string> steps = {
        "ip netns add " + netns,
        inAir + "link add " + name + " type veth peer name eth0 netns " + netns,
        inAir + "link set " + name + " master lan0 up",
        inHost + "link set lo up",
        inHost + "link set eth0 up",
        "ip netns exec " + netns +
            " sysctl -qw net.ipv4.icmp_echo_ignore_all=" + (answersEcho ? "0" : "1")};
    for (const std::string& address : addresses) {
      steps.push_back(inHost + "addr add " + address + " dev eth0");
    }
    for (const std::string& step : steps) {
      const auto run = RunCommand(step);
      ASSERT_EQ(run.exitCode, 0) << step << ": " << run.out;
    }
  }

  // The addresses the network's DHCP server has handed out.
  std::set<std::string> Leases() const {
    std::ifstream in(run_->dir() / "state" / ("leases-" + AirNamespace() + "-lan0"));
    std::set<std::string> leased;
    // dnsmasq: expiry time, MAC, address, host name, client id.
    std::string expiry, mac, address, rest;
    while (in >> expiry >> mac >> address && std::getline(in, rest)) leased.insert(address);
    return leased;
  }

  // Brings the world up, associates the card, turns DHCP on and waits for the lease; the PC's
  // address as GetLocalNetStatus reads it.
  std::string UpWithLease() {
    const auto up = run_->Air("up " + Quote(world_));
    EXPECT_EQ(up.exitCode, 0) << up.out;
    SetAssociation(true);
    EXPECT_TRUE(LinkOn("lan0"));
    const auto dhcp = Cli(std::string("adapter --mac ") + kWirelessMac + " --dhcp");
    EXPECT_EQ(dhcp.exitCode, 0) << dhcp.out;
    const auto deadline = Clock::now() + 30s;
    StatusReply status = Status();
    while (status.address.rfind(kSubnet, 0) != 0 && Clock::now() < deadline) {
      std::this_thread::sleep_for(250ms);
      status = Status();
    }
    EXPECT_EQ(status.result, 1);
    return status.address;
  }

  std::vector<std::string> neighbours_;
};

TEST_F(AirHelpers, OnTheLinkStatusPingAndFreeAddressesSeeEveryHost) {
  const std::string own = UpWithLease();
  ASSERT_EQ(own.rfind(kSubnet, 0), 0u) << "no lease: " << own;
  AddNeighbour("nbe", {std::string(kEchoNeighbour) + "/28"}, true);
  AddNeighbour("nba", {std::string(kArpNeighbour) + "/28"}, false);

  const StatusReply status = Status();
  EXPECT_EQ(status.result, 1);
  EXPECT_EQ(status.address, own);
  EXPECT_EQ(status.mask, kMask);
  const std::set<std::string> leases = Leases();
  EXPECT_TRUE(leases.contains(own)) << "the address is the server's lease";

  struct PingCase {
    std::string address;
    bool answers;
  };
  for (const PingCase& ping : std::vector<PingCase>{{kRouter, true},
                                                    {kEchoNeighbour, true},
                                                    {own, true},
                                                    {kArpNeighbour, false},
                                                    {Host(13), false}}) {
    const auto [result, ms] = Ping(ping.address);
    EXPECT_EQ(result == 0, ping.answers) << ping.address << " answered " << result;
    EXPECT_LT(ms, 3000) << ping.address;
  }

  // Every host address the search may offer, so nothing is hidden behind the first two.
  const FreeReply free = Free(own, 14);
  ASSERT_GT(free.result, 0);
  std::set<std::string> taken = {Host(0), Host(kBroadcastHost), kRouter,
                                 own,     kEchoNeighbour,       kArpNeighbour};
  taken.insert(leases.begin(), leases.end());
  std::set<std::string> offered;
  for (int slot = 0; slot < free.result; ++slot) {
    const std::string& text = free.slots[static_cast<std::size_t>(slot)];
    EXPECT_EQ(text.rfind(kSubnet, 0), 0u) << text;
    EXPECT_FALSE(taken.contains(text)) << text << " is taken";
    EXPECT_TRUE(offered.insert(text).second) << text << " offered twice";
  }
  for (std::size_t slot = static_cast<std::size_t>(free.result); slot < free.slots.size(); ++slot) {
    EXPECT_EQ(free.slots[slot], "") << "slot " << slot << " written past the count";
  }
  std::string shown;
  for (const std::string& text : offered) shown += " " + text;
  std::printf("the PC holds %s; offered:%s\n", own.c_str(), shown.c_str());
  // The rest of the /28 is silent, and the search is bounded, not short of candidates.
  const std::size_t silentHosts = 14 - (taken.size() - 2);
  EXPECT_EQ(offered.size(), silentHosts);

  // As the program asks: two addresses, and the first is one nobody answers for.
  const FreeReply two = Free(own, 2);
  ASSERT_EQ(two.result, 2);
  EXPECT_TRUE(offered.contains(two.slots[0])) << two.slots[0];
  EXPECT_TRUE(offered.contains(two.slots[1])) << two.slots[1];
  EXPECT_NE(Ping(two.slots[0]).first, 0);
}

TEST_F(AirHelpers, WithEveryHostAddressTakenNothingIsFree) {
  const std::string own = UpWithLease();
  ASSERT_EQ(own.rfind(kSubnet, 0), 0u) << "no lease: " << own;
  std::vector<std::string> echoHosts;
  std::vector<std::string> arpHosts;
  for (int host = 2; host < kBroadcastHost; ++host) {
    if (Host(host) == own) continue;
    (host % 2 == 0 ? echoHosts : arpHosts).push_back(Host(host) + "/28");
  }
  AddNeighbour("nbe", echoHosts, true);
  AddNeighbour("nba", arpHosts, false);

  const FreeReply free = Free(own, 2);
  EXPECT_EQ(free.result, 0);
  EXPECT_EQ(free.slots, (std::vector<std::string>{"", ""}));
}

TEST_F(AirHelpers, ADetachedLinkKeepsItsStatusButPingsFailInTime) {
  const std::string own = UpWithLease();
  ASSERT_EQ(own.rfind(kSubnet, 0), 0u) << "no lease: " << own;
  ASSERT_EQ(Ping(kRouter).first, 0);

  SetAssociation(false);
  ASSERT_TRUE(LinkOn(""));
  const StatusReply status = Status();
  EXPECT_EQ(status.result, 1) << "the adapter is still there";
  const bool sameAddress = status.address == own && status.mask == kMask;
  const bool noAddress = status.address == "0.0.0.0" && status.mask == "0.0.0.0";
  EXPECT_TRUE(sameAddress || noAddress) << status.address << " " << status.mask;
  for (const std::string& address : {std::string(kRouter), Host(13)}) {
    const auto [result, ms] = Ping(address);
    EXPECT_NE(result, 0) << address;
    EXPECT_LT(ms, 3000) << address;
  }
}

}  // namespace
}  // namespace showcast::sim::air
