// Joining and leaving with the cards whose libraries know less of them than the others: the
// ORiNOCO card, whose library cannot say its MAC address, and the standard card on Windows XP,
// whose library reports WEP off whatever the card does. `showcast-cli wizard` on the PC of an air
// world of each test's own; the DHCP servers' logs and leases, the world file and
// `showcast-air status` say what the program did. Needs root; skips itself otherwise.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/air/air_worlds.h"
#include "tests/support/case_names.h"

namespace showcast::sim::air {
namespace {

using testing_air::HasLineMatching;
using testing_air::kGatewayMac;
using testing_air::kOffice;
using testing_air::kOfficeSsidHex;
using testing_air::kRoom12;
using testing_air::kWirelessMac;
using testing_air::LastScreen;
using testing_air::ReadText;

// The PC's card as dnsmasq writes a client's hardware address.
constexpr const char* kWirelessHardwareAddress = "00:02:a5:12:34:56";

// The standard card's WEP status words.
constexpr int kWepEnabled = 0;
constexpr int kWepDisabled = 1;

const std::vector<std::string> kHighSpeedJoin = {"expect Welcome 20000", "click Next",
                                                 "expect GatewaySelection 30000", "click Next",
                                                 "expect PresentationOptions 60000"};

class AirCardJoin : public testing_air::AirWizardTest {
 protected:
  explicit AirCardJoin(std::string world) : AirWizardTest("c", std::move(world), kWirelessMac) {}

  // What the DHCP server on `interface` in namespace `netns` logged.
  std::string DhcpLog(const std::string& netns, const std::string& interface) const {
    return ReadText(run_->dir() / "state" / ("dnsmasq-" + netns + "-" + interface + ".log"));
  }
  std::string OfficeDhcpLog() const { return DhcpLog(run_->airNetns(), "lan0"); }
  std::string GatewayDhcpLog() const { return DhcpLog(prefix_ + "-gw0", "gw0"); }

  // A release the server logged from the PC's card for an address matching `address`.
  static bool LogsRelease(const std::string& log, const std::string& interface,
                          const std::string& address) {
    return HasLineMatching(log, R"(.*DHCPRELEASE\()" + interface + R"(\) )" + address + " " +
                                    kWirelessHardwareAddress + ".*");
  }

  // The IPv4 addresses of the PC's card as the kernel shows them.
  std::string PcAddresses() const {
    return showcast::testing::RunCommand("ip -n " + prefix_ + "-pc -j -4 addr show dev " +
                                         wireless_)
        .out;
  }
  // Whether the card's address has a lease's lifetime, as one from the DHCP client has.
  bool AddressFromDhcp() const {
    return PcAddresses().find(R"("dynamic":true)") != std::string::npos;
  }

  // Where the PC is once it has left: on the office network with a lease of the office's range,
  // which its DHCP client may still be taking when the program ends.
  void ExpectLeaseAtTheOffice() {
    const std::string leased = AdapterLine(R"(on lan0, 10\.61\.0\.1\d\d/24)");
    const std::string status = StatusOnceMatching(leased);
    EXPECT_TRUE(HasLineMatching(status, leased)) << status;
  }
};

class AirOrinocoJoin : public AirCardJoin {
 protected:
  AirOrinocoJoin() : AirCardJoin(testing_air::OrinocoWorld()) {}
};

// The ORiNOCO library cannot tell the card's MAC address; the program knows the card's adapter
// by its service name all the same, so the address commands reach it: the office's lease is
// released before the card moves, the gateway's server leases the PC an address, and Exit
// releases that lease before the card goes home, where the PC leases an address again.
TEST_F(AirOrinocoJoin, HighSpeedJoinAndExitReleaseEachLeaseOnTheNetworkThatGaveIt) {
  TakeLease();
  const auto onTheGatewaysNetwork = [this] {
    const std::string status = Status();
    EXPECT_TRUE(HasLineMatching(status, AdapterLine(R"(on gwlan0, 192\.168\.1\.1\d\d/24)")))
        << status;
    EXPECT_TRUE(HasLineMatching(
        status, std::string(R"(lease gwlan0: 192\.168\.1\.1\d\d to )") + kWirelessHardwareAddress))
        << status;
    EXPECT_TRUE(LogsRelease(OfficeDhcpLog(), "lan0", R"(10\.61\.0\.1\d\d)"))
        << "the office's lease was released before the card left\n"
        << OfficeDhcpLog();
  };
  testing_air::WizardRunOptions exit;
  exit.lastLine = "click Exit";
  const auto run = Wizard("orinoco", {{kHighSpeedJoin, onTheGatewaysNetwork}}, exit);
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(LastScreen(run.out), "PresentationOptions") << run.out;
  EXPECT_FALSE(HasLineMatching(run.out, "message: .*")) << run.out;

  const std::string gatewayLog = GatewayDhcpLog();
  EXPECT_TRUE(LogsRelease(gatewayLog, "gw0", R"(192\.168\.1\.1\d\d)")) << gatewayLog;
  const std::string status = Status();
  EXPECT_FALSE(
      HasLineMatching(status, std::string("lease gwlan0: .* to ") + kWirelessHardwareAddress))
      << "the gateway's server still leases the PC an address\n"
      << status;
  EXPECT_EQ(MacText(Card().association.bssid), kOffice);
  ExpectLeaseAtTheOffice();
}

// High-Speed Mode off: the office's lease becomes the card's fixed address for the trip to the
// gateway's network and back, the gateway follows the PC to the office, and Exit gives the card's
// adapter DHCP back; both changes reach the card's adapter although its library cannot tell its
// MAC.
TEST_F(AirOrinocoJoin, HighSpeedOffFixesTheLeaseForTheTripAndExitGivesDhcpBack) {
  TakeLease();
  ASSERT_TRUE(AddressFromDhcp()) << PcAddresses();
  const auto atTheOffice = [this] {
    const std::string status = Status();
    EXPECT_TRUE(HasLineMatching(status, AdapterLine(R"(on lan0, 10\.61\.0\.1\d\d/24)"))) << status;
    EXPECT_TRUE(HasLineMatching(
        status, R"(gateway Room 12 00022D4F2A01 \(KRV20-2A01\): on lan0, 10\.61\.0\.\d+/24)"))
        << status;
    EXPECT_FALSE(AddressFromDhcp()) << "the lease became a fixed address\n" << PcAddresses();
  };
  testing_air::WizardRunOptions exit;
  exit.lastLine = "click Exit";
  const auto run = Wizard(
      "orinoco-off",
      {{{"expect Welcome 20000", "click UseAdHoc", "click Next", "expect GatewaySelection 30000",
         "type secret", "click Next", "expect PresentationOptions 60000"},
        atTheOffice}},
      exit);
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_TRUE(testing_air::HasLine(run.out, "highspeed: off")) << run.out;
  EXPECT_EQ(LastScreen(run.out), "PresentationOptions") << run.out;
  EXPECT_EQ(GatewayEntry().value("joined", nlohmann::json::object()).value("ssid", ""), "Office");

  ExpectLeaseAtTheOffice();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!AddressFromDhcp() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  EXPECT_TRUE(AddressFromDhcp()) << "Exit gave the card's adapter DHCP back\n" << PcAddresses();
}

struct XpWepCase {
  const char* name;
  bool serviceRunning;
};

// A standard card on Windows XP at an office that wants WEP; its library reports WEP off
// whatever the card does.
class AirXpStandardWepJoin : public AirCardJoin, public ::testing::WithParamInterface<XpWepCase> {
 protected:
  AirXpStandardWepJoin()
      : AirCardJoin(testing_air::XpStandardCardWorld(
            kOfficeSsidHex, kOffice, kRoom12,
            std::string(R"([{"ssid": "Office", "wepKey": ")") + testing_air::kOfficeKey + "\"}]",
            true, GetParam().serviceRunning)) {}
};

// The gateway's network is open: the card joins it with its WEP off, the PC leases an address
// there, and on leaving the card goes home with its WEP on again, taken there by the wireless
// service where it runs and by the program where it does not.
TEST_P(AirXpStandardWepJoin, HighSpeedJoinsTheGatewayWithWepOffAndGoesHomeWithWep) {
  ASSERT_TRUE(Card().association.framesPass);
  TakeLease();
  const auto run = Wizard("xpwep", kHighSpeedJoin, [this] {
    const WirelessCard card = Card();
    EXPECT_EQ(card.settings.value("wepStatus", -1), kWepDisabled)
        << "the card's WEP is off on the gateway's network";
    EXPECT_EQ(MacText(card.association.bssid), kGatewayMac);
    const std::string status = Status();
    EXPECT_TRUE(HasLineMatching(status, AdapterLine(R"(on gwlan0, 192\.168\.1\.1\d\d/24)")))
        << status;
  });
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(LastScreen(run.out), "PresentationOptions") << run.out;
  EXPECT_FALSE(HasLineMatching(run.out, "message: Error: .*")) << run.out;

  const WirelessCard card = Card();
  EXPECT_EQ(card.settings.value("wepStatus", -1), kWepEnabled) << "the card's WEP is on again";
  EXPECT_EQ(MacText(card.association.bssid), kOffice);
  EXPECT_TRUE(card.association.framesPass);
  ExpectLeaseAtTheOffice();
}

using showcast::testing::PrintTo;
INSTANTIATE_TEST_SUITE_P(Service, AirXpStandardWepJoin,
                         ::testing::Values(XpWepCase{"WirelessServiceRunning", true},
                                           XpWepCase{"WirelessServiceStopped", false}),
                         showcast::testing::CaseName);

}  // namespace
}  // namespace showcast::sim::air
