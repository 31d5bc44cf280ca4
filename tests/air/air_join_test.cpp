// The join flow end to end: `showcast-cli wizard` on the PC of an air world, with the real card,
// IpSetup, GateLink and EchoProbe libraries and a gateway emulator on the air, each test on a world
// of its own; afterwards `showcast-air status` and the world file say where everything went.
// Needs root; skips itself otherwise.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/air/air_run.h"

namespace showcast::sim::air {
namespace {

namespace fs = std::filesystem;
using testing_air::Quote;

constexpr const char* kWirelessMac = "0002A5123456";
constexpr const char* kOffice = "00A0C5000001";
constexpr const char* kGatewayMac = "00022D4F2A01";
constexpr const char* kOfficeKey = "0102030405";
// Switches High-Speed Mode off on the Welcome screen, picks the gateway the survey lists, gives its
// password and joins.
const std::vector<std::string> kHighSpeedOffJoin = {"expect Welcome 20000",
                                                    "click UseAdHoc",
                                                    "click Next",
                                                    "expect GatewaySelection 30000",
                                                    "type secret",
                                                    "click Next",
                                                    "expect PresentationOptions 60000"};

// Typed after a test's own lines; once the wizard echoes it, the lines before it have all run.
constexpr const char* kDoneMarker = "wait 1";

constexpr const char* kRoom12 =
    R"({"name": "Room 12", "mac": "00022D4F2A01", "password": "secret"})";

// The flow's own waits stay as they are; only the libraries' bounds are cut to what a link
// between namespaces needs.
constexpr const char* kWizardEnvironment =
    "SHOWCAST_SCREEN=virtual:demo SHOWCAST_PING_TIMEOUT_MS=300 "
    "SHOWCAST_FREE_ADDRESS_TIMEOUT_MS=1500 SHOWCAST_SETTINGS_TIMEOUT_MS=1500 "
    "SHOWCAST_DHCP_TIMEOUT_MS=8000";

std::string Replaced(std::string text, const std::string& placeholder, const std::string& value) {
  for (auto at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
  return text;
}

// The open office network with a DHCP server behind it, and the gateways given.
constexpr const char* kOfficeAir = R"(
  "air": {
    "networks": [
      {"bssid": "00A0C5000001", "subnet": "10.61.0.0/24",
       "dhcp": {"from": "10.61.0.100", "to": "10.61.0.150"}}
    ],
    "gateways": [@GATEWAYS@]
  })";

// Windows XP with a standard card configured for `ssidHex` and associated with `bssid`, and the
// wireless service running with the card's `preferred` networks (a JSON list).
std::string XpWorld(const std::string& ssidHex, const std::string& bssid,
                    const std::string& gateways, const std::string& preferred = "[]") {
  const std::string world = R"({
  "windows": {"family": "XP", "major": 5, "minor": 1, "build": 2600},
  "registryFile": "registry.store",
  "services": {"WZCSVC": "running"},
  "adapters": [
    {"description": "Wireless LAN", "serviceName": "@WIRELESS@", "classSubkey": "0001",
     "mac": "0002A5123456",
     "card": {"kind": "standard",
              "settings": {"ssid": "@SSID@", "infrastructureMode": 1, "wepStatus": 1},
              "association": {"linkState": 5, "bssid": "@BSSID@", "channel": 6},
              "preferredNetworks": @PREFERRED@}}
  ],
  "networks": [
    {"ssid": "Office", "bssid": "00A0C5000001", "channel": 6, "signal": 70}
  ],)" + std::string(kOfficeAir) +
                            "\n}";
  return Replaced(Replaced(Replaced(Replaced(world, "@SSID@", ssidHex), "@BSSID@", bssid),
                           "@GATEWAYS@", gateways),
                  "@PREFERRED@", preferred);
}

// A PRISM card that hears the office network, which wants WEP with the office key, on Windows XP
// (with the wireless service running and the office first on the card's preferred list) or
// (`windows2000`) Windows 2000. The card's WEP comes from its utility (set_card_wep), so that
// the driver's registry holds it.
std::string WepOfficeWorld(bool windows2000 = false) {
  const std::string windows =
      windows2000 ? R"("windows": {"family": "2000", "major": 5, "minor": 0, "build": 2195},)"
                  : R"("windows": {"family": "XP", "major": 5, "minor": 1, "build": 2600},
  "services": {"WZCSVC": "running"},)";
  const std::string preferred =
      windows2000 ? "" : R"(, "preferredNetworks": [{"ssid": "Office", "wepKey": "@KEY@"}])";
  const std::string world = R"({
  )" + windows + R"(
  "registryFile": "registry.store",
  "adapters": [
    {"description": "PRISM Wireless LAN PC Card", "serviceName": "@WIRELESS@",
     "classSubkey": "0001", "mac": "0002A5123456",
     "card": {"kind": "prism", "driverVersion": 67365, "firmwareVersion": 17302284,
              "settings": {"ssidHex": "4F6666696365", "portType": 1, "channel": 6,
                           "scanCapability": 1037})" +
                            preferred + R"(}}
  ],
  "networks": [
    {"ssid": "Office", "bssid": "00A0C5000001", "channel": 6, "privacy": true,
     "wepKey": "@KEY@", "signal": 70}
  ],)" + std::string(kOfficeAir) +
                            "\n}";
  return Replaced(Replaced(world, "@KEY@", kOfficeKey), "@GATEWAYS@", kRoom12);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool HasLine(const std::string& text, const std::string& wanted) {
  for (const std::string& line : Lines(text)) {
    if (line == wanted) return true;
  }
  return false;
}

bool HasLineMatching(const std::string& text, const std::string& pattern) {
  const std::regex wanted(pattern);
  for (const std::string& line : Lines(text)) {
    if (std::regex_match(line, wanted)) return true;
  }
  return false;
}

// The screen the wizard showed last.
std::string LastScreen(const std::string& out) {
  std::string screen;
  for (const std::string& line : Lines(out)) {
    if (line.rfind("screen: ", 0) == 0) screen = line.substr(8);
  }
  return screen;
}

class AirJoin : public testing_air::AirTest {
 protected:
  explicit AirJoin(std::string world) : AirTest("j", std::move(world)) {}

  void SetUp() override {
    AirTest::SetUp();
    if (IsSkipped()) return;
    std::string error;
    const WorldFile file(world_);
    const auto described = file.LoadDescription(error);
    ASSERT_TRUE(described && file.WriteRegistry(*described, error)) << error;
    const auto up = run_->Air("up " + Quote(world_));
    ASSERT_EQ(up.exitCode, 0) << up.out;
  }

  // Runs the wizard on the PC, typing `lines` into it; once the last of them has run (or the
  // wizard has ended), `whileJoined` looks at the PC before "quit" leaves and puts it back. The
  // run's output goes to the test's log.
  // Lines typed into the wizard, and a look at the PC once they have all run.
  struct Phase {
    std::vector<std::string> lines;
    std::function<void()> check;
  };

  testing::ToolRun Wizard(const std::string& name, const std::vector<std::string>& lines,
                          const std::function<void()>& whileJoined = {}) {
    return Wizard(name, std::vector<Phase>{{lines, whileJoined}});
  }

  // Runs the wizard on the PC, typing each phase's lines into it; once they have run (or the
  // wizard has ended), the phase's check looks at the PC. Then "quit" leaves and puts the PC
  // back. The run's output goes to the test's log.
  testing::ToolRun Wizard(const std::string& name, const std::vector<Phase>& phases) {
    const fs::path output = run_->dir() / (name + ".out");
    const std::string command =
        run_->InPcCommand(std::string("env ") + kWizardEnvironment + " SHOWCAST_RESTORE_JOURNAL=" +
                          Quote((run_->dir() / "restore-journal.json").string()) + " " +
                          SHOWCAST_CLI + " wizard") +
        " > " + Quote(output.string()) + " 2>&1";
    FILE* input = popen(command.c_str(), "w");
    if (input == nullptr) {
      ADD_FAILURE() << "cannot start the wizard";
      return {-1, ""};
    }
    const std::string marker = std::string("command: ") + kDoneMarker + "\n";
    std::size_t markersSeen = 0;
    for (const Phase& phase : phases) {
      for (const std::string& line : phase.lines) std::fprintf(input, "%s\n", line.c_str());
      std::fprintf(input, "%s\n", kDoneMarker);
      std::fflush(input);
      ++markersSeen;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
      for (;;) {
        const std::string out = ReadText(output);
        std::size_t seen = 0;
        for (auto at = out.find(marker); at != std::string::npos; at = out.find(marker, at + 1)) {
          ++seen;
        }
        if (seen >= markersSeen || out.find("run: ended") != std::string::npos ||
            std::chrono::steady_clock::now() > deadline) {
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      if (phase.check) phase.check();
    }
    std::fprintf(input, "quit\n");
    const int status = pclose(input);
    const testing::ToolRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(output)};
    std::printf("--- wizard %s (exit %d)\n%s", name.c_str(), run.exitCode, run.out.c_str());
    return run;
  }

  static std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Where everything sits now, also into the test's log.
  std::string Status() {
    const std::string status = run_->Air("status").out;
    std::printf("--- status\n%s", status.c_str());
    return status;
  }

  // The PC's wireless adapter as `showcast-air status` shows it, after "wireless: ".
  std::string AdapterLine(const std::string& where) {
    return "adapter " + wireless_ + " " + kWirelessMac + " wireless: " + where;
  }

  // A lease for the PC's card from the network it is on, as the user's DHCP client took it.
  void TakeLease() {
    const auto dhcp = run_->InPc(std::string("env SHOWCAST_DHCP_TIMEOUT_MS=20000 ") + SHOWCAST_CLI +
                                 " adapter --mac " + kWirelessMac + " --dhcp");
    ASSERT_EQ(dhcp.exitCode, 0) << dhcp.out << Status();
  }

  // A fixed address, with a default gateway where one is given, as an office sets a PC up.
  void FixAddress(const std::string& address, const std::string& router = "") {
    const auto fixed = run_->InPc(std::string(SHOWCAST_CLI) + " adapter --mac " + kWirelessMac +
                                  " --address " + address + " --mask 255.255.255.0" +
                                  (router.empty() ? "" : " --gateway " + router));
    ASSERT_EQ(fixed.exitCode, 0) << fixed.out;
  }

  // After a join with High-Speed Mode off: the PC is home with its address of the office's
  // range, and the gateway followed it there with a free address of the same subnet.
  void ExpectPcAndGatewayAtTheOffice() {
    const std::string status = Status();
    EXPECT_TRUE(HasLineMatching(status, AdapterLine(R"(on lan0, 10\.61\.0\.1\d\d/24)"))) << status;
    EXPECT_TRUE(HasLineMatching(
        status, R"(gateway Room 12 00022D4F2A01 \(KRV20-2A01\): on lan0, 10\.61\.0\.\d+/24)"))
        << status;
  }

  // After leaving on XP: the wireless service took the card back to its preferred network, the
  // office, where the PC's DHCP client gets a lease once the link has moved there.
  void ExpectBackAtTheOffice() {
    const WirelessCard card = Card();
    EXPECT_EQ(MacText(card.association.bssid), kOffice);
    EXPECT_TRUE(card.association.framesPass);
    const std::string leased = AdapterLine(R"(on lan0, 10\.61\.0\.1\d\d/24)");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string status = run_->Air("status").out;
    while (!HasLineMatching(status, leased) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      status = run_->Air("status").out;
    }
    std::printf("--- status after leaving\n%s", status.c_str());
    EXPECT_TRUE(HasLineMatching(status, leased)) << status;
  }

  WirelessCard Card() {
    std::string error;
    auto world = WorldFile(world_).Load(error);
    EXPECT_TRUE(world) << error;
    return world ? *WirelessAdapter(*world)->card : WirelessCard{};
  }

  nlohmann::json GatewayEntry() {
    std::string error;
    auto world = WorldFile(world_).Load(error);
    EXPECT_TRUE(world) << error;
    return world ? world->others["air"]["gateways"][0] : nlohmann::json();
  }

  // The card's configuration and association; what its last scan heard may change.
  static void ExpectSameCard(WirelessCard before, WirelessCard after) {
    before.settings.erase("scanResults");
    after.settings.erase("scanResults");
    EXPECT_EQ(after.settings, before.settings);
    EXPECT_EQ(MacText(after.association.bssid), MacText(before.association.bssid));
    EXPECT_EQ(after.association.linkState, before.association.linkState);
  }
};

class AirJoinOffice : public AirJoin {
 protected:
  AirJoinOffice() : AirJoin(XpWorld("4F6666696365", kOffice, kRoom12, R"([{"ssid": "Office"}])")) {}
};

class AirJoinOnGateway : public AirJoin {
 protected:
  // "KRV20-2A01", the gateway's own network.
  AirJoinOnGateway() : AirJoin(XpWorld("4B525632302D32413031", kGatewayMac, kRoom12)) {}
};

class AirJoinNothing : public AirJoin {
 protected:
  AirJoinNothing() : AirJoin(XpWorld("4F6666696365", kOffice, "")) {}
};

class AirJoinWepOffice : public AirJoin {
 protected:
  AirJoinWepOffice() : AirJoin(WepOfficeWorld()) {}
};

class AirJoinWepOffice2000 : public AirJoin {
 protected:
  AirJoinWepOffice2000() : AirJoin(WepOfficeWorld(true)) {}
};

// At the factory address on the PC's network the start finds the gateway by itself; on the office
// network, where an earlier join left it, the Search step lists it and Next takes it as it is.
// The PC on the gateway's network has no default route: the search and the settings call go out
// on the link all the same, as they do on Windows.
TEST_F(AirJoinOnGateway, AGatewayAlreadyReachableIsTakenWithoutTouchingTheCard) {
  FixAddress("192.168.1.20");
  const WirelessCard before = Card();
  const auto atFactory = Wizard("factory", {"expect PresentationOptions 20000"});
  EXPECT_EQ(atFactory.exitCode, 0);
  EXPECT_EQ(LastScreen(atFactory.out), "PresentationOptions");
  ExpectSameCard(before, Card());
  const std::string onGateway = Status();
  EXPECT_TRUE(HasLine(onGateway, AdapterLine("on gwlan0, 192.168.1.20/24"))) << onGateway;
  EXPECT_TRUE(
      HasLine(onGateway, "gateway Room 12 00022D4F2A01 (KRV20-2A01): on gwlan0, 192.168.1.253/24"))
      << onGateway;

  // Channel 6, infrastructure: the gateway joins the office network at 10.61.0.200.
  const auto moved = run_->InPc(std::string(SEND_GATEWAY_SETTINGS) + " " + kGatewayMac +
                                " 10.61.0.200 255.255.255.0 26 secret Office");
  ASSERT_NE(moved.out.find("result 1"), std::string::npos) << moved.out;
  std::string error;
  ASSERT_TRUE(WorldFile(world_).Update(
      [](World& world) {
        WirelessCard& card = *WirelessAdapter(world)->card;
        card.settings["ssid"] = "4F6666696365";
        card.association.bssid = *ParseMac(kOffice);
        return true;
      },
      error))
      << error;
  FixAddress("10.61.0.20", "10.61.0.1");
  const WirelessCard onOffice = Card();
  const auto listed =
      Wizard("office", {"expect Welcome 20000", "click Next", "expect GatewaySelection 30000",
                        "click Next", "expect PresentationOptions 30000"});
  EXPECT_EQ(listed.exitCode, 0);
  EXPECT_TRUE(HasLine(listed.out, "row 0*: Office  [ 00022D4F2A01 ]")) << listed.out;
  EXPECT_EQ(LastScreen(listed.out), "PresentationOptions");
  ExpectSameCard(onOffice, Card());
  const std::string office = Status();
  EXPECT_TRUE(HasLine(office, AdapterLine("on lan0, 10.61.0.20/24"))) << office;
  EXPECT_TRUE(HasLine(office, "gateway Room 12 00022D4F2A01 (KRV20-2A01): on lan0, 10.61.0.200/24"))
      << office;
}

// The card joins the gateway's network and the PC takes a lease from the gateway's own server.
TEST_F(AirJoinOffice, HighSpeedWithDhcpLeasesAnAddressOnTheGatewaysNetwork) {
  TakeLease();
  const auto run = Wizard(
      "dhcp",
      {"expect Welcome 20000", "click Next", "expect GatewaySelection 30000", "click Next",
       "expect PresentationOptions 60000"},
      [this] {
        const std::string status = Status();
        EXPECT_TRUE(HasLineMatching(status, AdapterLine(R"(on gwlan0, 192\.168\.1\.1\d\d/24)")))
            << status;
        EXPECT_TRUE(
            HasLineMatching(status, R"(lease gwlan0: 192\.168\.1\.1\d\d to 00:02:a5:12:34:56)"))
            << status;
        EXPECT_TRUE(HasLine(
            status, "gateway Room 12 00022D4F2A01 (KRV20-2A01): on gwlan0, 192.168.1.253/24"))
            << status;
        const WirelessCard card = Card();
        EXPECT_EQ(card.settings.value("ssid", ""), "4B525632302D32413031");
        EXPECT_EQ(MacText(card.association.bssid), kGatewayMac);
      });
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(HasLine(run.out, "row 0*: ( 1 ) KRV20-2A01   [ 00022D4F2A01 ]")) << run.out;
  EXPECT_TRUE(HasLine(run.out, "row 0*: Room 12 ( 00022D4F2A01 )")) << run.out;
  EXPECT_EQ(LastScreen(run.out), "PresentationOptions");
  ExpectBackAtTheOffice();
}

// A fixed address of another subnet stays; the gateway is given a free one of that subnet.
TEST_F(AirJoinOffice, HighSpeedWithAFixedAddressGivesTheGatewayOneOfThePcsSubnet) {
  FixAddress("10.61.0.20", "10.61.0.1");
  const auto run = Wizard(
      "fixed",
      {"expect Welcome 20000", "click Next", "expect GatewaySelection 30000", "type secret",
       "click Next", "expect PresentationOptions 60000"},
      [this] {
        const std::string status = Status();
        EXPECT_TRUE(HasLine(status, AdapterLine("on gwlan0, 10.61.0.20/24"))) << status;
        EXPECT_TRUE(HasLineMatching(
            status, R"(gateway Room 12 00022D4F2A01 \(KRV20-2A01\): on gwlan0, 10\.61\.0\.\d+/24)"))
            << status;
      });
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(HasLine(run.out, "row 0*: Room 12 ( 00022D4F2A01 )")) << run.out;
  EXPECT_EQ(LastScreen(run.out), "PresentationOptions");
  EXPECT_FALSE(GatewayEntry().contains("joined")) << "in High-Speed Mode it keeps its own network";
}

TEST_F(AirJoinOffice, AWrongPasswordKeepsTheSelectionAndNextTriesAgain) {
  FixAddress("10.61.0.20", "10.61.0.1");
  const auto run = Wizard(
      "wrong",
      std::vector<Phase>{
          {{"expect Welcome 20000", "click Next", "expect GatewaySelection 30000", "type wrong",
            "click Next", "wait 500"},
           [this] {
             const std::string status = Status();
             EXPECT_TRUE(HasLine(status, AdapterLine("on gwlan0, 10.61.0.20/24"))) << status;
             EXPECT_TRUE(HasLine(
                 status, "gateway Room 12 00022D4F2A01 (KRV20-2A01): on gwlan0, 192.168.1.253/24"))
                 << status;
             EXPECT_FALSE(GatewayEntry().contains("joined"));
           }},
          // The field emptied when it took the focus back after the box.
          {{"type secret", "click Next", "expect PresentationOptions 60000"}, {}}});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(HasLine(run.out, "message: Error: Incorrect password, please click Ok to try again."))
      << run.out;
  EXPECT_TRUE(HasLine(run.out, "password: empty")) << run.out;
  EXPECT_EQ(LastScreen(run.out), "PresentationOptions");
}

// High-Speed Mode off: the PC's leased address becomes fixed, the PC visits the gateway's network
// to hand it the office's name and a free address there, and goes home; the gateway follows it.
TEST_F(AirJoinOffice, HighSpeedOffTakesTheGatewayOntoTheOfficeNetwork) {
  TakeLease();
  const auto run = Wizard("office", kHighSpeedOffJoin, [this] { ExpectPcAndGatewayAtTheOffice(); });
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(HasLine(run.out, "highspeed: off")) << run.out;
  EXPECT_TRUE(HasLine(run.out, "row 0*: ( 1 ) KRV20-2A01   [ 00022D4F2A01 ]")) << run.out;
  EXPECT_TRUE(HasLine(run.out, "row 0*: Room 12 ( 00022D4F2A01 )")) << run.out;
  EXPECT_EQ(LastScreen(run.out), "PresentationOptions");

  const nlohmann::json joined = GatewayEntry().value("joined", nlohmann::json::object());
  EXPECT_EQ(joined.value("ssid", ""), "Office");
  EXPECT_EQ(joined.value("wepKey", "?"), "");
  // Leaving gives the address made fixed for the trip its DHCP back; the card was home already.
  const WirelessCard card = Card();
  EXPECT_EQ(card.settings.value("ssid", ""), "4F6666696365");
  EXPECT_EQ(MacText(card.association.bssid), kOffice);
  const std::string status = Status();
  EXPECT_TRUE(HasLineMatching(status, AdapterLine(R"(on lan0, 10\.61\.0\.1\d\d/24)"))) << status;
}

// On Windows XP WEP rules High-Speed Mode off out: the switch only explains why, and the card joins
// the gateway's network with its WEP off.
TEST_F(AirJoinWepOffice, OnXpWepKeepsHighSpeedModeAndTheCardLeavesWithItsWepOff) {
  const auto wep = run_->InPc(std::string(SET_CARD_WEP) + " Office 6 " + kOfficeKey);
  ASSERT_EQ(wep.exitCode, 0) << wep.out;
  ASSERT_TRUE(Card().association.framesPass);
  ASSERT_NE(Card().settings.value("wepType", 0), 0);
  TakeLease();
  const auto run = Wizard(
      "wep",
      {"expect Welcome 20000", "click UseAdHoc", "click Next", "expect GatewaySelection 30000",
       "click Next", "expect PresentationOptions 60000"},
      [this] {
        const std::string status = Status();
        EXPECT_TRUE(HasLineMatching(status, AdapterLine(R"(on gwlan0, 192\.168\.1\.1\d\d/24)")))
            << status;
        EXPECT_TRUE(HasLine(
            status, "gateway Room 12 00022D4F2A01 (KRV20-2A01): on gwlan0, 192.168.1.253/24"))
            << status;
        const WirelessCard card = Card();
        EXPECT_EQ(card.settings.value("wepType", -1), 0)
            << "the PC's WEP is off on the gateway's network";
        EXPECT_EQ(MacText(card.association.bssid), kGatewayMac);
      });
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(HasLine(run.out,
                      "message: Caution: KRV20 player cannot support WEP mode in Windows XP.\\n"
                      "Only High-Speed Mode is supported."))
      << run.out;
  EXPECT_FALSE(HasLine(run.out, "highspeed: off")) << run.out;
  EXPECT_EQ(LastScreen(run.out), "PresentationOptions");
  // On Windows XP leaving puts the saved WEP back and leaves the network to the XP service.
  EXPECT_NE(Card().settings.value("wepType", 0), 0) << "the PC's WEP is on again";
  ExpectBackAtTheOffice();
}

// High-Speed Mode off from a WEP office network on Windows 2000: the PC visits the gateway's
// network with its WEP off, hands the gateway the office's name and key and a free address there,
// and goes home with its WEP on again; the gateway follows it with the PC's key.
// High-Speed Mode off from a WEP office network on Windows 2000: the PC visits the gateway's
// network with its WEP off, hands the gateway the office's name and key and a free address there,
// and goes home with its WEP on again; the gateway follows it with the PC's key.
TEST_F(AirJoinWepOffice2000, HighSpeedOffHandsTheGatewayTheOfficeKeyAndTheCardGoesHomeWithWep) {
  const auto wep = run_->InPc(std::string(SET_CARD_WEP) + " Office 6 " + kOfficeKey);
  ASSERT_EQ(wep.exitCode, 0) << wep.out;
  ASSERT_TRUE(Card().association.framesPass);
  TakeLease();
  const auto run = Wizard("wep2000", kHighSpeedOffJoin, [this] {
    ExpectPcAndGatewayAtTheOffice();
    const WirelessCard card = Card();
    EXPECT_NE(card.settings.value("wepType", 0), 0) << "the PC's WEP is on again at home";
    EXPECT_EQ(MacText(card.association.bssid), kOffice);
    EXPECT_TRUE(card.association.framesPass);
  });
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(HasLine(run.out, "highspeed: off")) << run.out;
  EXPECT_FALSE(HasLineMatching(run.out, "message: .*")) << run.out;
  EXPECT_TRUE(HasLine(run.out, "row 0*: Room 12 ( 00022D4F2A01 )")) << run.out;
  EXPECT_EQ(LastScreen(run.out), "PresentationOptions");
  const nlohmann::json joined = GatewayEntry().value("joined", nlohmann::json::object());
  EXPECT_EQ(joined.value("ssid", ""), "Office");
  EXPECT_EQ(joined.value("wepKey", ""), kOfficeKey);
  EXPECT_TRUE(Card().association.framesPass) << "still home with WEP after leaving";
}

TEST_F(AirJoinNothing, NoGatewayHeardEndsOnGatewayNotFound) {
  FixAddress("10.61.0.20", "10.61.0.1");
  const auto run =
      Wizard("nothing", {"expect Welcome 20000", "click Next", "expect GatewayNotFound 30000"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(HasLine(run.out, "lamps: not-ready")) << run.out;
  EXPECT_TRUE(HasLine(Status(), AdapterLine("on lan0, 10.61.0.20/24")));
}

}  // namespace
}  // namespace showcast::sim::air
