// What the air world of a world file is made of: namespaces, bridges, links, DHCP servers and
// gateways, and which bridge each wireless adapter belongs on for the card's association. Pure:
// nothing here touches the system.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "sim/world.h"

namespace showcast::sim::air {

// An IPv4 subnet with the addresses the air world gives out on it.
struct Subnet {
  std::uint32_t network = 0;  // host order
  int prefixLength = 24;
  std::uint32_t router = 0;  // the bridge's (or the gateway's) own address
  // The DHCP server's range; no server when dhcpFrom is 0.
  std::uint32_t dhcpFrom = 0;
  std::uint32_t dhcpTo = 0;
};

// A radio network of the world that has an IP network behind it.
struct RadioLan {
  MacAddress bssid{};
  std::string ssid;
  std::string bridge;            // in the air namespace
  std::optional<Subnet> subnet;  // none: a network without router or DHCP server
};

struct Gateway {
  std::size_t index = 0;  // its place in the world's air.gateways
  std::string name;
  MacAddress mac{};
  std::string password;
  std::vector<int> modes;  // display widths
  std::string ssid;
  std::uint8_t channel = 6;
  std::uint8_t signal = 80;
  std::string netns;
  std::string bridge;  // its own radio network's bridge
  std::string airEnd;  // its link's end in the air namespace
  Subnet subnet;       // 192.168.1.0/24, the gateway at .253, its own DHCP server
};

// One adapter of the PC: a veth whose PC end carries the adapter's name and MAC.
struct PcLink {
  std::size_t adapterIndex = 0;
  std::string name;  // in the PC namespace: the adapter's service name
  MacAddress mac{};
  bool wireless = false;
  std::string airEnd;  // in the air namespace
};

struct AirLayout {
  std::string prefix;
  std::string airNetns;
  std::string pcNetns;
  std::vector<RadioLan> lans;  // the world's networks but the gateways' own, in their order
  std::optional<Subnet> wiredSubnet;
  std::string wiredBridge;
  std::vector<PcLink> pcLinks;
  std::vector<Gateway> gateways;
};

// The gateways' own networks as the PC's radio hears them, added to `world` where no network
// with the gateway's BSSID is heard yet; true when the world changed.
bool AddGatewayNetworks(const AirLayout& layout, World& world);

// The layout for a world file's document with namespace names starting with `prefix`; nothing,
// with the reason in `error`, for a world the air cannot be made of.
std::optional<AirLayout> LayoutFromWorld(const nlohmann::json& document, const std::string& prefix,
                                         std::string& error);

// For each PC link, the bridge it belongs on now: a wireless adapter's on its card's network
// while the card is associated and frames pass, a wired adapter's on the wired bridge; empty for
// none.
std::vector<std::string> Attachments(const AirLayout& layout, const World& world);

// For each gateway, the bridge its link belongs on now: its own network's, or after it accepted
// settings with the infrastructure code, the network with the SSID and WEP key it was told
// (empty when no such network is on the air).
std::vector<std::string> GatewayAttachments(const AirLayout& layout, const World& world);

std::string AddressText(std::uint32_t address);
std::optional<std::uint32_t> ParseAddress(const std::string& text);

}  // namespace showcast::sim::air
