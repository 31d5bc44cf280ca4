// The XP wireless service as it starts: which preferred network each card ends on, and that the
// card's own driver, asked to apply its settings again, reaches the same association.
#include "sim/wireless_service.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "outside/ndis/ndis_api.h"
#include "sim/builtin_drivers.h"
#include "sim/prism_driver.h"
#include "sim/sim_driver.h"
#include "sim/standard_driver.h"

namespace showcast::sim {
namespace {

using nlohmann::json;

// The two keys differ only in their last byte, 05 against 06, so a card given the wrong one is
// caught only if the whole key counts.
const std::vector<std::uint8_t> kLabKey{0x01, 0x02, 0x03, 0x04, 0x05};
const std::vector<std::uint8_t> kOtherKey{0x01, 0x02, 0x03, 0x04, 0x06};
constexpr MacAddress kOffice{0, 0xA0, 0xC5, 0, 0, 1};
constexpr MacAddress kLab{0, 0xA0, 0xC5, 0, 0, 2};
constexpr MacAddress kGateway{0, 0x02, 0x2D, 0x4F, 0x2A, 0x01};

// An empty key, the default, makes an open network. The flag is taken from the key before the key
// is moved into the network, so the move has to come after the initialiser.
HeardNetwork Heard(const char* ssid, MacAddress bssid, std::uint8_t channel, std::int32_t rssi,
                   std::vector<std::uint8_t> key = {}) {
  HeardNetwork network{ssid, bssid, channel, true, !key.empty(), 0, 100};
  network.rssi = rssi;
  network.wepKey = std::move(key);
  return network;
}

// A PC whose card sits on the gateway's ad hoc network with WEP off, where the program left it;
// the open office network is stronger than the lab's, which wants WEP.
World PcOnTheGateway(WindowsFamily family, const std::string& kind) {
  World world;
  world.windows.family = family;
  NetworkAdapter adapter;
  adapter.description = "Wireless LAN";
  adapter.mac = {0x00, 0x02, 0xA5, 0x12, 0x34, 0x56};
  WirelessCard card;
  card.kind = kind;
  // Both shapes describe the same starting state: the hex spells "KRV20-2A01", the gateway's name
  // below, with WEP off and a key already stored. Any kind other than the standard one gets the
  // PRISM shape, including "orinoco" in the last test.
  card.settings = kind == kStandardCardKind ? json{{"ssid", "4B525632302D32413031"},
                                                   {"infrastructureMode", 0},
                                                   {"wepStatus", 1},
                                                   {"wepKeyHex", "0A0B0C0D0E"}}
                                            : json{{"ssidHex", "4B525632302D32413031"},
                                                   {"associatedSsidHex", "4B525632302D32413031"},
                                                   {"portType", 0},
                                                   {"channel", 11},
                                                   {"wepType", 0},
                                                   {"defaultKey", 1},
                                                   {"keysHex", {"0A0B0C0D0E", "", "", ""}}};
  // The channel and BSSID must match the gateway network added below, since this is the
  // association a card that joins nothing is expected to keep.
  card.association = {5, kGateway, 11};
  adapter.card = card;
  world.adapters.push_back(adapter);
  world.networks = {Heard("Office", kOffice, 6, -50), Heard("Lab", kLab, 1, -70, kLabKey)};
  HeardNetwork gateway = Heard("KRV20-2A01", kGateway, 11, -40);
  // Heard builds its networks as infrastructure ones, so the ad hoc gateway is switched afterwards
  // to agree with mode 0 in the card's settings.
  gateway.infrastructure = false;
  world.networks.push_back(gateway);
  return world;
}

// The association the card's driver reaches when told to apply its settings again: the standard
// card's WEP status set anew, the PRISM card's settings committed.
Association AsTheDriverApplies(World world) {
  // The world is taken by value, so what the driver changes stays in this copy and the caller can
  // compare the result with its own card. Registration has to come before Create looks the kind
  // up.
  RegisterBuiltinDrivers();
  NetworkAdapter& adapter = world.adapters.at(0);
  auto driver = DriverRegistry::Instance().Create(adapter.card->kind);
  CardAccess access{world, adapter, *adapter.card};
  // The status is sent as four bytes with the value in the first and the rest zero, so 1 becomes
  // 01 00 00 00. PRISM settings have no "wepStatus"; the default of 1 is then read but not sent.
  std::uint8_t wepStatus[4] = {
      static_cast<std::uint8_t>(access.card.settings.value("wepStatus", 1))};
  const DriverRequest request =
      adapter.card->kind == kStandardCardKind
          ? DriverRequest{W32N_REQUEST_SET, kOid80211WepStatus, wepStatus}
          : DriverRequest{W32N_REQUEST_SET, prism::kOidCommitSettings, {}};
  EXPECT_EQ(driver->Answer(request, access).status, W32N_STATUS_SUCCESS);
  return adapter.card->association;
}

// Two digits and the terminating null fill the buffer exactly. The zero padding matters: 0x0A must
// give "0A" to match the settings' text. No bytes give an empty string.
std::string Hex(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  char digits[3];
  for (auto byte : bytes) {
    std::snprintf(digits, sizeof digits, "%02X", byte);
    text += digits;
  }
  return text;
}

// A value-initialised Expected, with an all-zero BSSID, stands for a card that joins nothing.
struct Expected {
  MacAddress bssid;
  bool framesPass;
};

TEST(WirelessServiceTest, TheCardJoinsTheFirstPreferredNetworkItCanAssociateWith) {
  struct Case {
    const char* name;
    std::vector<PreferredNetwork> preferred;
    Expected joined;
    std::vector<std::uint8_t> key;  // the card's key afterwards, empty with WEP off
  };
  const Case cases[] = {
      {"the preferred network is heard", {{"Office"}}, {kOffice, true}, {}},
      {"the second is taken when the first is not heard",
       {{"Home"}, {"Office"}},
       {kOffice, true},
       {}},
      {"the list's order wins over strength",
       {{"Lab", kLabKey}, {"Office"}},
       {kLab, true},
       kLabKey},
      {"a WEP network with its key", {{"Lab", kLabKey}}, {kLab, true}, kLabKey},
      // Open-system authentication lets a card in whatever its key; only its frames are lost.
      {"a WEP network under another key",
       {{"Lab", kOtherKey}, {"Office"}},
       {kLab, false},
       kOtherKey},
      {"a WEP network without a key refuses the card", {{"Lab"}, {"Office"}}, {kOffice, true}, {}},
      {"an open network refuses a card with WEP", {{"Office", kLabKey}}, {}, {}},
  };
  for (const char* kind : {kStandardCardKind, prism::kKind}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(kind) + ": " + c.name);
      World world = PcOnTheGateway(WindowsFamily::kWinXp, kind);
      const World before = world;
      world.adapters[0].card->preferredNetworks = c.preferred;
      // For the open network offered with a key, the expected BSSID is all zeros, so joins is
      // false and the service must report false as well.
      const bool joins = c.joined.bssid != MacAddress{};
      EXPECT_EQ(StartWirelessConfiguration(world), joins);
      const WirelessCard& card = *world.adapters[0].card;
      // A failed start must leave no trace: the settings equal the copy taken before the call and
      // the card is still on the gateway.
      if (!joins) {
        EXPECT_EQ(card.settings, before.adapters[0].card->settings);
        EXPECT_EQ(card.association.bssid, kGateway);
        continue;
      }
      EXPECT_EQ(card.association.linkState, 5);
      EXPECT_EQ(MacText(card.association.bssid), MacText(c.joined.bssid));
      EXPECT_EQ(card.association.framesPass, c.joined.framesPass);
      // The service's association alone could hide settings that don't match it. Having the driver
      // apply the stored settings to a copy shows that they lead to the same network and the same
      // framesPass, even under the wrong key.
      const Association again = AsTheDriverApplies(world);
      EXPECT_EQ(MacText(again.bssid), MacText(card.association.bssid));
      EXPECT_EQ(again.framesPass, card.association.framesPass);
      const std::string ssidHex =
          c.joined.bssid == kOffice ? "4F6666696365" : "4C6162";  // "Office", "Lab"
      if (std::string(kind) == kStandardCardKind) {
        EXPECT_EQ(card.settings["ssid"], ssidHex);
        EXPECT_EQ(card.settings["infrastructureMode"], 1);
        // Here 0 means WEP on and 1 means off, the reverse of the PRISM card's wepType, where 0 is
        // off. Joining Lab with a key therefore gives 0 here and 2 there.
        EXPECT_EQ(card.settings["wepStatus"], c.key.empty() ? 1 : 0);
        EXPECT_EQ(card.settings["wepKeyHex"], c.key.empty() ? "0A0B0C0D0E" : Hex(c.key))
            << "the driver's key stays while WEP is off";
      } else {
        EXPECT_EQ(card.settings["ssidHex"], ssidHex);
        EXPECT_EQ(card.settings["portType"], 1);
        EXPECT_EQ(card.settings["wepType"], c.key.empty() ? 0 : 2);
        // Default key 1 goes with the first slot, keysHex[0], so the numbering starts at one while
        // the array starts at zero.
        EXPECT_EQ(card.settings["defaultKey"], 1);
        EXPECT_EQ(card.settings["keysHex"][0], c.key.empty() ? "0A0B0C0D0E" : Hex(c.key));
      }
    }
  }
}

// Only XP has the service, and it drives only the cards whose XP drivers answer it.
TEST(WirelessServiceTest, OtherFamiliesAndOtherCardsStayAsTheyAre) {
  struct Case {
    const char* name;
    WindowsFamily family;
    std::string kind;
  };
  const Case cases[] = {
      {"Windows 2000", WindowsFamily::kWin2000, kStandardCardKind},
      {"Windows 98", WindowsFamily::kWin9x, prism::kKind},
      {"Windows ME", WindowsFamily::kWinMe, prism::kKind},
      {"an ORiNOCO card on XP", WindowsFamily::kWinXp, "orinoco"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World world = PcOnTheGateway(c.family, c.kind);
    // Office is open and heard, and the first test joins it with this same list, so a refusal here
    // comes from the family or the card kind.
    world.adapters[0].card->preferredNetworks = {{"Office"}};
    // The snapshot is taken after the preferred list is set, so comparing the whole world as JSON
    // shows only what the service itself changed.
    const json before = ToJson(world);
    EXPECT_FALSE(StartWirelessConfiguration(world));
    EXPECT_EQ(ToJson(world), before);
  }
}

}  // namespace
}  // namespace showcast::sim
