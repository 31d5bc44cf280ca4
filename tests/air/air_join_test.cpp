// The join flow end to end: `showcast-cli wizard` on the PC of an air world, with the real card,
// IpSetup, GateLink and EchoProbe libraries and a gateway emulator on the air, each test on a world
// of its own; afterwards `showcast-air status` and the world file say where everything went.
// Needs root; skips itself otherwise.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/air/air_worlds.h"

namespace showcast::sim::air {
namespace {

using testing_air::Family;
using testing_air::HasLine;
using testing_air::HasLineMatching;
using testing_air::kGatewayMac;
using testing_air::kOffice;
using testing_air::kOfficeKey;
using testing_air::kRoom12;
using testing_air::kWirelessMac;
using testing_air::LastScreen;
using testing_air::PrismWorld;
using testing_air::XpStandardWorld;

// Switches High-Speed Mode off on the Welcome screen, picks the gateway the survey lists, gives its
// password and joins.
const std::vector<std::string> kHighSpeedOffJoin = {"expect Welcome 20000",
                                                    "click UseAdHoc",
                                                    "click Next",
                                                    "expect GatewaySelection 30000",
                                                    "type secret",
                                                    "click Next",
                                                    "expect PresentationOptions 60000"};

class AirJoin : public testing_air::AirWizardTest {
 protected:
  explicit AirJoin(std::string world) : AirWizardTest("j", std::move(world), kWirelessMac) {}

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
    const std::string status = StatusOnceMatching(leased);
    EXPECT_TRUE(HasLineMatching(status, leased)) << status;
  }
};

class AirJoinOffice : public AirJoin {
 protected:
  AirJoinOffice()
      : AirJoin(XpStandardWorld("4F6666696365", kOffice, kRoom12, R"([{"ssid": "Office"}])")) {}
};

class AirJoinOnGateway : public AirJoin {
 protected:
  // "KRV20-2A01", the gateway's own network.
  AirJoinOnGateway() : AirJoin(XpStandardWorld("4B525632302D32413031", kGatewayMac, kRoom12)) {}
};

class AirJoinNothing : public AirJoin {
 protected:
  AirJoinNothing() : AirJoin(XpStandardWorld("4F6666696365", kOffice, "")) {}
};

class AirJoinWepOffice : public AirJoin {
 protected:
  AirJoinWepOffice() : AirJoin(PrismWorld(Family::kXp, true, false)) {}
};

class AirJoinWepOffice2000 : public AirJoin {
 protected:
  AirJoinWepOffice2000() : AirJoin(PrismWorld(Family::k2000, true, false)) {}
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
          // Typing takes the focus back to the field, which empties it first.
          {{"type secret", "click Next", "expect PresentationOptions 60000"}, {}}});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(HasLine(run.out, "message: Error: Incorrect password, please click Ok to try again."))
      << run.out;
  EXPECT_TRUE(HasLine(run.out, "password: ******")) << run.out;
  EXPECT_FALSE(HasLine(run.out, "password: ***********"))
      << "the second password replaced the first";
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
