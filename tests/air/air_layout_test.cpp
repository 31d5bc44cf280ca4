/*
 * Checks how a world document becomes the plan of the simulated air, and which bridge each PC
 * adapter and gateway then belongs on. LayoutFromWorld turns the JSON and a name prefix into
 * namespaces, LANs, gateways and PC links, or returns nothing and fills the error text.
 * WorldFromJson reads the same document into the state that changes later, and Attachments and
 * GatewayAttachments look that state up in the layout. Both return one bridge name per adapter or
 * gateway, in document order, with an empty string for one attached to nothing.
 */
#include "sim/air/air_layout.h"

#include <gtest/gtest.h>

namespace showcast::sim::air {
namespace {

using nlohmann::json;

// Every call parses a fresh document, so a test can edit its copy freely. Office has an entry in
// the air section and Home has none, and the gateway gives only a name and a MAC, which leaves its
// other values to defaults.
json BaseWorld() {
  return json::parse(R"({
    "windows": {"family": "XP", "major": 5, "minor": 1, "build": 2600},
    "adapters": [
      {"description": "Wireless LAN", "serviceName": "WLAN1", "classSubkey": "0001",
       "mac": "0002A5123456", "card": {"kind": "standard"}},
      {"description": "Ethernet", "serviceName": "ETH0", "classSubkey": "0000",
       "mac": "00163E000001"}
    ],
    "networks": [
      {"ssid": "Office", "bssid": "00A0C5000001", "channel": 6, "mode": "infrastructure"},
      {"ssid": "Home", "bssid": "00A0C5000002", "channel": 1, "mode": "infrastructure"}
    ],
    "air": {
      "networks": [{"bssid": "00A0C5000001", "subnet": "10.61.0.0/24",
                    "dhcp": {"from": "10.61.0.100", "to": "10.61.0.150"}}],
      "gateways": [{"name": "Room 12", "mac": "00022D4F2A01"}]
    }
  })");
}

TEST(AirLayout, NamesEverythingAfterThePrefixAndTheWorld) {
  std::string error;
  const auto layout = LayoutFromWorld(BaseWorld(), "t1", error);
  ASSERT_TRUE(layout) << error;
  EXPECT_EQ(layout->airNetns, "t1-air");
  EXPECT_EQ(layout->pcNetns, "t1-pc");
  // The order of the networks matters: the later tests expect Office on lan0 and Home on lan1.
  ASSERT_EQ(layout->lans.size(), 2u);
  ASSERT_TRUE(layout->lans[0].subnet);
  EXPECT_EQ(AddressText(layout->lans[0].subnet->router), "10.61.0.1");
  EXPECT_EQ(AddressText(layout->lans[0].subnet->dhcpFrom), "10.61.0.100");
  EXPECT_FALSE(layout->lans[1].subnet) << "a network the air section leaves out has no servers";
  ASSERT_EQ(layout->gateways.size(), 1u);
  const Gateway& gateway = layout->gateways[0];
  // The world names no SSID for the gateway; the expected one ends in the last four digits of its
  // MAC, 00022D4F2A01.
  EXPECT_EQ(gateway.ssid, "KRV20-2A01");
  EXPECT_EQ(gateway.netns, "t1-gw0");
  EXPECT_EQ(AddressText(gateway.subnet.router), "192.168.1.253");
  ASSERT_EQ(layout->pcLinks.size(), 2u);
  EXPECT_EQ(layout->pcLinks[0].name, "WLAN1");
  // The adapter with a card is the wireless one.
  EXPECT_TRUE(layout->pcLinks[0].wireless);
  EXPECT_FALSE(layout->pcLinks[1].wireless);
}

TEST(AirLayout, RefusesWhatTheAirCannotBeMadeOf) {
  struct Case {
    const char* name;
    const char* pointer;
    json value;
    const char* expected;
  };
  const Case cases[] = {
      {"subnet not a network", "/air/networks/0/subnet", "10.61.0.0", "\"subnet\""},
      {"prefix length too short", "/air/networks/0/subnet", "10.0.0.0/4", "prefix length"},
      {"range outside the subnet", "/air/networks/0/dhcp/to", "10.62.0.150", "\"dhcp\""},
      {"range around the router", "/air/networks/0/dhcp/from", "10.61.0.1", "\"dhcp\""},
      {"unknown network", "/air/networks/0/bssid", "00A0C50000FF", "not the BSSID"},
      {"gateway without MAC", "/air/gateways/0/mac", "nonsense", "\"mac\""},
      {"gateway channel beyond a byte", "/air/gateways/0/channel", 262, "channel"},
      {"gateway signal with a fraction", "/air/gateways/0/signal", 50.5, "signal"},
      {"gateway password too long", "/air/gateways/0/password", "fourteen bytes", "password"},
      {"service name no interface can have", "/adapters/0/serviceName", "{4D36E972-E325-11CE}",
       "serviceName"},
  };
  for (const Case& c : cases) {
    json world = BaseWorld();
    // Indexing by pointer also creates a missing member, which is how channel, signal and password
    // get into a gateway that has none.
    world[json::json_pointer(c.pointer)] = c.value;
    std::string error;
    EXPECT_FALSE(LayoutFromWorld(world, "t1", error)) << c.name;
    // Matching the message shows that the world was refused for the spoiled value and not for
    // something else.
    EXPECT_NE(error.find(c.expected), std::string::npos) << c.name << ": " << error;
  }
  std::string error;
  // The world is good here, so only the prefix can be the reason for the refusal.
  EXPECT_FALSE(LayoutFromWorld(BaseWorld(), "far-too-long", error));
}

TEST(AirLayout, TheWirelessLinkFollowsTheAssociationWhenFramesPass) {
  std::string error;
  json document = BaseWorld();
  auto layout = LayoutFromWorld(document, "t1", error);
  ASSERT_TRUE(layout) << error;
  auto world = WorldFromJson(document, error);
  ASSERT_TRUE(world) << error;
  // The return value tells whether anything was added, so a repeated call must report false.
  EXPECT_TRUE(AddGatewayNetworks(*layout, *world));
  EXPECT_FALSE(AddGatewayNetworks(*layout, *world)) << "added once";
  struct Case {
    const char* name;
    std::uint8_t linkState;
    const char* bssid;
    bool framesPass;
    const char* bridge;
  };
  // A bridge needs link state 5, passing frames and a known BSSID together. "wrong key" differs
  // from "on a network" only in framesPass, yet ends up with no bridge.
  const Case cases[] = {
      {"not associated", 6, "00A0C5000001", true, ""},
      {"on a network", 5, "00A0C5000001", true, "lan0"},
      {"on another", 5, "00A0C5000002", true, "lan1"},
      {"on the gateway's own", 5, "00022D4F2A01", true, "gwlan0"},
      {"wrong key", 5, "00A0C5000001", false, ""},
      {"a network nobody has", 5, "00A0C50000FF", true, ""},
  };
  for (const Case& c : cases) {
    // All cases share one world, so each must set all three fields or it would inherit them from
    // the case before.
    Association& association = WirelessAdapter(*world)->card->association;
    association.linkState = c.linkState;
    association.bssid = *ParseMac(c.bssid);
    association.framesPass = c.framesPass;
    const auto bridges = Attachments(*layout, *world);
    ASSERT_EQ(bridges.size(), 2u);
    EXPECT_EQ(bridges[0], c.bridge) << c.name;
    // The Ethernet adapter has no card and stays on the wired bridge whatever the association
    // says.
    EXPECT_EQ(bridges[1], "wired") << c.name;
  }
}

TEST(AirLayout, AGatewayToldToJoinANetworkGoesWhereNameModeAndKeyMatch) {
  json document = BaseWorld();
  // Being third in the list makes this network lan2.
  document["networks"].push_back({{"ssid", "Locked"},
                                  {"bssid", "00A0C5000003"},
                                  {"channel", 11},
                                  {"mode", "infrastructure"},
                                  {"privacy", true},
                                  {"wepKey", "0102030405"}});
  std::string error;
  // The layout is built once, before any gateway has joined a network; only the world differs
  // between cases.
  const auto layout = LayoutFromWorld(document, "t1", error);
  ASSERT_TRUE(layout) << error;
  struct Case {
    const char* name;
    json joined;
    const char* bridge;
  };
  // Name and key must both match: Locked refuses a key that differs in its last byte, and the open
  // Home refuses a gateway that brings a key.
  const Case cases[] = {
      {"its own network", nullptr, "gwlan0"},
      {"an open network", {{"ssid", "Home"}, {"wepKey", ""}}, "lan1"},
      {"a locked one with its key", {{"ssid", "Locked"}, {"wepKey", "0102030405"}}, "lan2"},
      {"a locked one with another key", {{"ssid", "Locked"}, {"wepKey", "0102030406"}}, ""},
      {"an open one with a key", {{"ssid", "Home"}, {"wepKey", "0102030405"}}, ""},
      {"a name nobody has", {{"ssid", "Nowhere"}, {"wepKey", ""}}, ""},
  };
  for (const Case& c : cases) {
    json world = document;
    // A null case leaves "joined" out altogether, which keeps the gateway on its own network.
    if (!c.joined.is_null()) world["air"]["gateways"][0]["joined"] = c.joined;
    const auto parsed = WorldFromJson(world, error);
    ASSERT_TRUE(parsed) << error;
    const auto bridges = GatewayAttachments(*layout, *parsed);
    ASSERT_EQ(bridges.size(), 1u);
    EXPECT_EQ(bridges[0], c.bridge) << c.name;
  }
}

}  // namespace
}  // namespace showcast::sim::air
