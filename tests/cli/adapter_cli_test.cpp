// `showcast-cli adapters` and `adapter` on a simulated Windows XP PC: the list as the program sees
// it, and each change landing in the saved world or refused with the library's code.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "sim/world_builder.h"
#include "sim/world_file.h"
#include "tests/support/command_output.h"

namespace {

namespace fs = std::filesystem;
using namespace showcast;

constexpr sim::MacAddress kWiredMac{0x00, 0x90, 0xD1, 0xAA, 0xBB, 0xCC};
constexpr sim::MacAddress kWirelessMac{0x00, 0x02, 0x2D, 0x11, 0x22, 0x33};

using showcast::testing::ToolRun;

class AdapterCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("adapter-cli-" + std::to_string(getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    auto wired = sim::MakeWiredAdapter("0001", "RTL8139", "Realtek RTL8139 Family", kWiredMac);
    wired.ip.address = "192.168.100.200";
    wired.ip.mask = "255.255.255.0";
    wired.ip.gateway = "192.168.100.254";
    auto wireless =
        sim::MakeWirelessAdapter("0002", "PRISM", "PRISM Wireless LAN", kWirelessMac, "prism");
    wireless.ip = {true, true, "10.0.0.5", "255.0.0.0", "", "10.0.0.1", "10.0.0.5", "255.0.0.0"};
    sim::WorldBuilder builder;
    builder.Family(sim::WindowsFamily::kWinXp).Adapter(wired).Adapter(wireless);
    std::string error;
    auto path = builder.WriteTo(folder_, error);
    ASSERT_TRUE(path) << error;
    worldPath_ = *path;
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Runs the CLI with our own fixed arguments only, the world in its environment.
  ToolRun Cli(const std::string& arguments) const { return CliOn(worldPath_, arguments); }
  ToolRun CliOn(const std::string& world, const std::string& arguments) const {
    return showcast::testing::RunCommand("SHOWCAST_WORLD='" + world + "' " SHOWCAST_CLI_PATH " " +
                                         arguments);
  }

  sim::IpSettings SavedWireless() const {
    std::string error;
    auto world = sim::WorldFile(worldPath_).Load(error);
    EXPECT_TRUE(world) << error;
    return world ? world->adapters.at(1).ip : sim::IpSettings{};
  }

  fs::path folder_;
  std::string worldPath_;
};

TEST_F(AdapterCliTest, ListShowsEveryAdapterAsTheProgramSeesIt) {
  const ToolRun run = Cli("adapters");
  ASSERT_EQ(run.exitCode, 0) << run.out;
  EXPECT_NE(run.out.find("system: Windows XP (the NT family) (code 3)"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("0090D1AABBCC"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("192.168.100.200/255.255.255.0, gateway 192.168.100.254, fixed"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("10.0.0.5/255.0.0.0, gateway none, DHCP from 10.0.0.1"), std::string::npos)
      << run.out;
}

TEST_F(AdapterCliTest, ChangesLandInTheWorldAndRefusalsCarryTheLibrarysCode) {
  ToolRun run =
      Cli("adapter --mac 00:02:2d:11:22:33 --address 192.168.1.20 --mask 255.255.255.0 "
          "--gateway 192.168.1.253");
  ASSERT_EQ(run.exitCode, 0) << run.out;
  sim::IpSettings ip = SavedWireless();
  EXPECT_FALSE(ip.dhcpEnabled);
  EXPECT_EQ(ip.address, "192.168.1.20");
  EXPECT_EQ(ip.gateway, "192.168.1.253");

  run = Cli("adapter --mac 00022D112233 --dhcp");
  ASSERT_EQ(run.exitCode, 0) << run.out;
  EXPECT_TRUE(SavedWireless().dhcpEnabled);
  run = Cli("adapter --mac 00022D112233 --dhcp");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.out.find("switching to DHCP failed: code 523"), std::string::npos) << run.out;

  run = Cli("adapter --mac 00022D999999 --gateway 10.0.0.1");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "selecting the adapter failed: code 519; no adapter has MAC 00022D999999\n");
}

// Each failure is one line that keeps the library's code where there is one and tells the cause.
TEST_F(AdapterCliTest, FailuresNameTheirCauseOnOneLine) {
  const std::string missing = (folder_ / "missing.json").string();
  const std::string broken = (folder_ / "broken.json").string();
  std::FILE* file = std::fopen(broken.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs("{\"family\": ", file);
  std::fclose(file);
  const std::string bare = (folder_ / "bare.json").string();
  file = std::fopen(bare.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs(
      R"({"windows": {"family": "XP", "major": 5, "minor": 1, "build": 2600}, "adapters": []})",
      file);
  std::fclose(file);
  struct Case {
    std::string world;
    std::string arguments;
    std::string line;
  };
  const Case cases[] = {
      {missing, "adapters",
       "reading the system family failed: SHOWCAST_WORLD: cannot read " + missing},
      {broken, "adapters", "reading the system family failed: SHOWCAST_WORLD: " + broken},
      {missing, "adapter --mac 00022D112233 --dhcp",
       "opening the configuration failed: code 516; SHOWCAST_WORLD: cannot read " + missing},
      {worldPath_, "adapter --mac 00-02-2D-99-99-99 --renew",
       "renewing the address failed: code 257; no adapter has MAC 00022D999999"},
      {bare, "adapters", "reading the adapters failed: code 257; the PC has no network adapter"},
  };
  for (const Case& c : cases) {
    const ToolRun run = CliOn(c.world, c.arguments);
    EXPECT_EQ(run.exitCode, 1) << c.arguments << "\n" << run.out;
    EXPECT_NE(run.out.find(c.line), std::string::npos) << c.arguments << "\n" << run.out;
    EXPECT_EQ(run.out.find("Success"), std::string::npos) << run.out;
    // The refusal is one line; a listing may have named the system before it.
    const auto refusal = run.out.find(c.line);
    EXPECT_EQ(run.out.find('\n', refusal), run.out.size() - 1) << run.out;
    EXPECT_EQ(run.out.substr(0, refusal).find("failed"), std::string::npos) << run.out;
  }
}

// Addresses, masks and MACs are checked before the library is called, the same way every
// program checks them; a refusal names the option and what is wrong.
TEST_F(AdapterCliTest, MalformedAddressesAndMacsAreRefusedBeforeAnythingChanges) {
  struct Case {
    const char* arguments;
    const char* line;
  };
  const Case cases[] = {
      {"adapter --mac 00022D112233 --address hello --mask world", "--address: not an IPv4 address"},
      {"adapter --mac 00022D112233 --address 10.0.0.9 --mask world", "--mask: not an IPv4"},
      {"adapter --mac 00022D112233 --address 10.0.0.9 --mask 255.0.255.0",
       "--mask: not a subnet mask"},
      {"adapter --mac 00022D112233 --address 10.0.0.300 --mask 255.0.0.0", "--address: not an"},
      {"adapter --mac 00022D112233 --gateway 10.0.0", "--gateway: not an IPv4 address"},
      {"adapter --mac 00022D11223 --dhcp", "--mac: not a MAC address"},
      {"adapter --mac 00:02:2D-11:22:33 --dhcp", "--mac: not a MAC address"},
      {"adapter --mac 00022D11223G --dhcp", "--mac: not a MAC address"},
  };
  for (const Case& c : cases) {
    const ToolRun run = Cli(c.arguments);
    EXPECT_NE(run.exitCode, 0) << c.arguments;
    EXPECT_NE(run.out.find(c.line), std::string::npos) << c.arguments << "\n" << run.out;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
  }
  EXPECT_EQ(SavedWireless().address, "10.0.0.5");
  EXPECT_TRUE(SavedWireless().dhcpEnabled);

  // Every accepted way of writing the MAC reaches the same adapter.
  int last = 1;
  for (const char* mac : {"00:02:2d:11:22:33", "00-02-2D-11-22-33", "00022d112233"}) {
    const std::string gateway = "10.0.0." + std::to_string(++last);
    const ToolRun run = Cli(std::string("adapter --mac ") + mac + " --gateway " + gateway);
    EXPECT_EQ(run.exitCode, 0) << mac << "\n" << run.out;
    EXPECT_EQ(SavedWireless().gateway, gateway) << mac;
  }
}

TEST_F(AdapterCliTest, ContradictoryOrEmptyChangesAreRefusedBeforeAnythingChanges) {
  for (const char* arguments :
       {"adapter --mac 00022D112233", "adapter --mac 00022D112233 --address 10.0.0.9",
        "adapter --mac 00022D112233 --dhcp --gateway 10.0.0.1",
        "adapter --mac 00022D112233 --release --renew", "adapter --dhcp"}) {
    const ToolRun run = Cli(arguments);
    EXPECT_NE(run.exitCode, 0) << arguments;
  }
  EXPECT_EQ(SavedWireless().address, "10.0.0.5");
  EXPECT_TRUE(SavedWireless().dhcpEnabled);
}

}  // namespace
