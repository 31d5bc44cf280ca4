/*
 * Turns the world's JSON document into a layout of namespaces, bridges and link ends, and works
 * out from a world which bridge each link belongs on. LayoutFromWorld checks the input and fixes
 * the names; Attachments and GatewayAttachments then take that layout with a world that may have
 * changed since. Both return one bridge name for each link, in the layout's order, with an empty
 * name for a link that belongs on none. No interface is touched here: the results are only names
 * and numbers. Addresses are held in host byte order, so that masks, ranges and comparisons work
 * as plain arithmetic.
 */
#include "sim/air/air_layout.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>

#include "platform/json_number.h"

namespace showcast::sim::air {
namespace {

using nlohmann::json;
using platform::WholeNumber;

// Linux keeps an interface name in 16 bytes, the last of them for the terminator.
constexpr std::size_t kInterfaceNameLimit = 15;
// The gateway's factory network, the same for every gateway: each sits on a bridge of its own.
constexpr std::uint32_t kGatewayNetwork = 0xC0A80100;   // 192.168.1.0
constexpr std::uint32_t kGatewayAddress = 0xC0A801FD;   // 192.168.1.253
// These values do not pass through SubnetFrom, so a change must keep its rules by hand: both ends
// are hosts of the /24, in order, and the router's .253 lies outside .100 to .199.
constexpr std::uint32_t kGatewayDhcpFrom = 0xC0A80164;  // 192.168.1.100
constexpr std::uint32_t kGatewayDhcpTo = 0xC0A801C7;    // 192.168.1.199

bool ValidInterfaceName(const std::string& name) {
  if (name.empty() || name.size() > kInterfaceNameLimit) return false;
  // The ranges are spelled out so that the answer does not depend on the locale, as isalnum's
  // would.
  return std::ranges::all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
  });
}

std::uint32_t MaskOf(int prefixLength) {
  // Shifting a 32-bit value by 32 is undefined, so length 0 is a case of its own. For 24 the shift
  // is 8 and the mask 0xFFFFFF00.
  return prefixLength == 0 ? 0 : ~std::uint32_t{0} << (32 - prefixLength);
}

bool InSubnet(const Subnet& subnet, std::uint32_t address) {
  const std::uint32_t mask = MaskOf(subnet.prefixLength);
  return (address & mask) == subnet.network && address != subnet.network &&
         address != (subnet.network | ~mask);
}

// "10.1.0.0/24" with optional "router" and "dhcp": {"from", "to"}; the router defaults to the
// first host.
std::optional<Subnet> SubnetFrom(const json& object, const std::string& where, std::string& error) {
  const std::string text = object.value("subnet", std::string());
  const auto slash = text.find('/');
  Subnet subnet;
  // With no slash this parses the whole text, which does no harm, as the next check refuses a
  // missing slash before `slash` is used again.
  const auto network = ParseAddress(text.substr(0, slash));
  if (slash == std::string::npos || !network) {
    error = where + ": \"subnet\" must be an IPv4 network such as 10.1.0.0/24";
    return std::nullopt;
  }
  const std::string length = text.substr(slash + 1);
  // Only one or two digits get as far as stoi, so it can neither throw nor accept a sign or a
  // blank.
  if (length.empty() || length.size() > 2 ||
      !std::ranges::all_of(length, [](char c) { return c >= '0' && c <= '9'; }) ||
      std::stoi(length) < 8 || std::stoi(length) > 29) {
    error = where + ": the subnet's prefix length must be 8 to 29";
    return std::nullopt;
  }
  subnet.prefixLength = std::stoi(length);
  subnet.network = *network & MaskOf(subnet.prefixLength);
  subnet.router = subnet.network + 1;
  if (object.contains("router")) {
    const auto router = ParseAddress(object.value("router", std::string()));
    if (!router || !InSubnet(subnet, *router)) {
      error = where + ": \"router\" must be a host address of the subnet";
      return std::nullopt;
    }
    subnet.router = *router;
  }
  if (object.contains("dhcp")) {
    const json& dhcp = object.at("dhcp");
    const auto from = ParseAddress(dhcp.value("from", std::string()));
    const auto to = ParseAddress(dhcp.value("to", std::string()));
    if (!from || !to || !InSubnet(subnet, *from) || !InSubnet(subnet, *to) || *from > *to ||
        (subnet.router >= *from && subnet.router <= *to)) {
      error = where +
              ": \"dhcp\" needs \"from\" and \"to\", host addresses of the subnet in order, "
              "around neither end of the range the router";
      return std::nullopt;
    }
    subnet.dhcpFrom = *from;
    subnet.dhcpTo = *to;
  }
  return subnet;
}

std::string GatewaySsid(const MacAddress& mac) {
  char text[16];
  // A MAC address ending in A1 0B gives "KRV20-A10B"; the padding to two digits keeps the name at
  // ten characters.
  std::snprintf(text, sizeof text, "KRV20-%02X%02X", mac[4], mac[5]);
  return text;
}

std::optional<Gateway> GatewayFrom(const json& object, std::size_t index, const AirLayout& layout,
                                   std::string& error) {
  const std::string where = "air.gateways[" + std::to_string(index) + "]";
  Gateway gateway;
  // The position in air.gateways ties the gateway to its entry: GatewayAttachments uses it to find
  // the same entry in a later world, so reordering the array would mix gateways up.
  gateway.index = index;
  const auto mac = ParseMac(object.value("mac", std::string()));
  if (!mac) {
    error = where + ": \"mac\" must be 12 hexadecimal digits";
    return std::nullopt;
  }
  gateway.mac = *mac;
  gateway.name = object.value("name", std::string("KRV20 Gateway"));
  gateway.password = object.value("password", std::string());
  gateway.modes = object.value("modes", std::vector<int>{800, 1024});
  gateway.ssid = object.value("ssid", GatewaySsid(gateway.mac));
  gateway.channel = WholeNumber<std::uint8_t>(object, "channel", 6);
  gateway.signal = WholeNumber<std::uint8_t>(object, "signal", 80);
  // The sizes count bytes, not characters, so a name with accented letters in UTF-8 reaches the
  // limit sooner.
  if (gateway.name.size() > 32 || gateway.password.size() > 13 || gateway.ssid.empty() ||
      gateway.ssid.size() > 32 || gateway.channel < 1 || gateway.channel > 14 ||
      gateway.signal > 100) {
    error = where +
            ": a name of at most 32 bytes, a password of at most 13, an SSID of 1 to 32, a "
            "channel 1 to 14 and a signal up to 100";
    return std::nullopt;
  }
  gateway.netns = layout.prefix + "-gw" + std::to_string(index);
  gateway.bridge = "gwlan" + std::to_string(index);
  gateway.airEnd = "gw" + std::to_string(index);
  gateway.subnet = {kGatewayNetwork, 24, kGatewayAddress, kGatewayDhcpFrom, kGatewayDhcpTo};
  return gateway;
}

// Upper-case hexadecimal, as the gateway records the key it was told.
std::string KeyText(const std::vector<std::uint8_t>& key) {
  std::string text;
  char pair[3];
  for (const std::uint8_t byte : key) {
    // The padding matters: the bytes 0A FF must give "0AFF", since the text is compared whole with
    // the recorded key.
    std::snprintf(pair, sizeof pair, "%02X", byte);
    text += pair;
  }
  return text;
}

bool FramesPass(const Association& association) {
  // Both must hold; a card that is associated but passes no frames is left on no bridge.
  return association.linkState == 5 && association.framesPass;
}

}  // namespace

std::string AddressText(std::uint32_t address) {
  char text[INET_ADDRSTRLEN];
  const std::uint32_t network = htonl(address);
  inet_ntop(AF_INET, &network, text, sizeof text);
  return text;
}

std::optional<std::uint32_t> ParseAddress(const std::string& text) {
  in_addr address{};
  // inet_pton takes only the full four-part dotted form. An empty string fails, which is how
  // callers that default a missing key to "" come to report it.
  if (inet_pton(AF_INET, text.c_str(), &address) != 1) return std::nullopt;
  return ntohl(address.s_addr);
}

std::optional<AirLayout> LayoutFromWorld(const json& document, const std::string& prefix,
                                         std::string& error) {
  std::string worldError;
  const std::optional<World> world = WorldFromJson(document, worldError);
  if (!world) {
    error = worldError;
    return std::nullopt;
  }
  if (!ValidInterfaceName(prefix) || prefix.size() > 8) {
    error = "the namespace prefix must be 1 to 8 letters, digits, '-' or '_'";
    return std::nullopt;
  }
  const json air = document.value("air", json::object());
  if (!air.is_object()) {
    error = "\"air\" must be an object";
    return std::nullopt;
  }
  AirLayout layout;
  // Set before the gateways are read, because GatewayFrom builds their namespace names from it.
  layout.prefix = prefix;
  layout.airNetns = prefix + "-air";
  layout.pcNetns = prefix + "-pc";
  try {
    // Gateways are read before networks, since the loop over networks leaves out those whose BSSID
    // is a gateway's.
    const json gateways = air.value("gateways", json::array());
    for (std::size_t i = 0; i < gateways.size(); ++i) {
      auto gateway = GatewayFrom(gateways[i], i, layout, error);
      if (!gateway) return std::nullopt;
      layout.gateways.push_back(std::move(*gateway));
    }
    const json lans = air.value("networks", json::array());
    for (std::size_t i = 0; i < world->networks.size(); ++i) {
      const HeardNetwork& network = world->networks[i];
      // A gateway's own network is the gateway's bridge.
      if (std::ranges::any_of(layout.gateways,
                              [&](const Gateway& g) { return g.mac == network.bssid; })) {
        continue;
      }
      // The number is the network's place in the world, so left-out gateway networks leave gaps:
      // with a gateway's network second of three, the bridges are lan0 and lan2. Networks added at
      // the end of the world do not renumber the earlier ones.
      RadioLan lan{network.bssid, network.ssid, "lan" + std::to_string(i), std::nullopt};
      for (const json& entry : lans) {
        // An unreadable BSSID equals no network's and is passed over here; the loop after this one
        // reports it.
        if (ParseMac(entry.value("bssid", std::string())) != network.bssid) continue;
        lan.subnet = SubnetFrom(entry, "air.networks[" + MacText(network.bssid) + "]", error);
        if (!lan.subnet) return std::nullopt;
      }
      layout.lans.push_back(std::move(lan));
    }
    for (const json& entry : lans) {
      // Catches entries that matched nothing above, so that a mistyped BSSID is an error and not a
      // subnet silently dropped.
      const auto bssid = ParseMac(entry.value("bssid", std::string()));
      if (!bssid || std::ranges::none_of(world->networks, [&](const HeardNetwork& network) {
            return network.bssid == *bssid;
          })) {
        error = "air.networks: \"" + entry.value("bssid", std::string()) +
                "\" is not the BSSID of a network of the world";
        return std::nullopt;
      }
    }
    if (air.contains("wired")) {
      layout.wiredSubnet = SubnetFrom(air.at("wired"), "air.wired", error);
      if (!layout.wiredSubnet) return std::nullopt;
    }
    layout.wiredBridge = "wired";
  } catch (const std::exception& problem) {
    // The JSON library throws when a value has the wrong type, such as a number for "name"; this
    // turns it into an ordinary error.
    error = std::string("\"air\": ") + problem.what();
    return std::nullopt;
  }
  for (std::size_t i = 0; i < world->adapters.size(); ++i) {
    const NetworkAdapter& adapter = world->adapters[i];
    if (!ValidInterfaceName(adapter.serviceName)) {
      error = "adapter " + MacText(adapter.mac) + ": its serviceName \"" + adapter.serviceName +
              "\" cannot name a Linux interface (1 to 15 letters, digits, '-', '_' or '.')";
      return std::nullopt;
    }
    // One link for each adapter, in the world's order; the stored index is how Attachments finds
    // the adapter again.
    layout.pcLinks.push_back(
        {i, adapter.serviceName, adapter.mac, adapter.card.has_value(), "pc" + std::to_string(i)});
  }
  return layout;
}

bool AddGatewayNetworks(const AirLayout& layout, World& world) {
  bool changed = false;
  for (const Gateway& gateway : layout.gateways) {
    // Networks added by earlier turns of the loop are seen too, and a second call on the same
    // world adds nothing and returns false.
    if (std::ranges::any_of(world.networks,
                            [&](const HeardNetwork& n) { return n.bssid == gateway.mac; })) {
      continue;
    }
    HeardNetwork network;
    network.ssid = gateway.ssid;
    network.bssid = gateway.mac;
    network.channel = gateway.channel;
    network.infrastructure = true;
    network.privacy = false;
    network.signal = gateway.signal;
    world.networks.push_back(std::move(network));
    changed = true;
  }
  return changed;
}

std::vector<std::string> Attachments(const AirLayout& layout, const World& world) {
  std::vector<std::string> bridges;
  for (const PcLink& link : layout.pcLinks) {
    std::string bridge;
    if (!link.wireless) {
      // A wired link needs no association: it stays on the wired bridge whatever the world says.
      bridge = layout.wiredBridge;
    } else if (link.adapterIndex < world.adapters.size() &&
               world.adapters[link.adapterIndex].card) {
      const Association& association = world.adapters[link.adapterIndex].card->association;
      if (FramesPass(association)) {
        for (const Gateway& gateway : layout.gateways) {
          if (gateway.mac == association.bssid) bridge = gateway.bridge;
        }
        // Searched only while no gateway matched; the loop stops at the first bridge found.
        for (std::size_t i = 0; i < layout.lans.size() && bridge.empty(); ++i) {
          if (layout.lans[i].bssid == association.bssid) bridge = layout.lans[i].bridge;
        }
      }
    }
    bridges.push_back(std::move(bridge));
  }
  return bridges;
}

std::vector<std::string> GatewayAttachments(const AirLayout& layout, const World& world) {
  std::vector<std::string> bridges;
  const nlohmann::json gateways = world.others.contains("air")
                                      ? world.others.at("air").value("gateways", json::array())
                                      : json::array();
  for (const Gateway& gateway : layout.gateways) {
    // The array may be shorter than when the layout was made; a gateway whose entry is gone counts
    // as not joined and stays on its own bridge.
    const json entry = gateway.index < gateways.size() ? gateways[gateway.index] : json::object();
    if (!entry.is_object() || !entry.contains("joined")) {
      bridges.push_back(gateway.bridge);
      continue;
    }
    const json& joined = entry.at("joined");
    const std::string ssid = joined.value("ssid", std::string());
    const std::string key = joined.value("wepKey", std::string());
    std::string bridge;
    // Only the networks in `lans` are candidates, so a gateway cannot join another gateway's
    // bridge. Each is looked up in the current world by BSSID, and the first that fits wins. An
    // open network asks for an empty key: giving one there fails just as a wrong key does on a
    // protected network.
    for (const RadioLan& lan : layout.lans) {
      const auto network = std::ranges::find_if(
          world.networks, [&](const HeardNetwork& n) { return n.bssid == lan.bssid; });
      // As a card would: the same name and mode, and the network's own key, or none on an open
      // network.
      if (network != world.networks.end() && network->ssid == ssid && network->infrastructure &&
          network->privacy == !key.empty() &&
          (!network->privacy || KeyText(network->wepKey) == key)) {
        bridge = lan.bridge;
        break;
      }
    }
    // A gateway told to join a network that does not fit gets an empty name, not its own bridge.
    bridges.push_back(std::move(bridge));
  }
  return bridges;
}

}  // namespace showcast::sim::air
