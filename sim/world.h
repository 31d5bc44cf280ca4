// The simulated PC a world file describes: its Windows version, network adapters, wireless card
// and the networks its radio hears. Members other helpers add to the file are kept untouched.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace showcast::sim {

enum class WindowsFamily { kWin9x, kWinMe, kWin2000, kWinXp };

using MacAddress = std::array<std::uint8_t, 6>;

struct WindowsVersion {
  WindowsFamily family = WindowsFamily::kWinXp;
  std::int32_t major = 5;
  std::int32_t minor = 1;
  std::int32_t build = 2600;
};

// Where the card stands on the air after its last configuration.
struct Association {
  std::uint8_t linkState = 6;  // 5 connected, 6 not connected
  MacAddress bssid{};
  std::uint8_t channel = 0;
  // Associated with privacy on but another WEP key: the card reports the link, yet no frame
  // passes either way.
  bool framesPass = true;
};

// A network the Windows XP wireless service keeps on its preferred list for a card: it joins it
// by name, in infrastructure mode, with WEP under `wepKey` when the entry has one.
struct PreferredNetwork {
  std::string ssid;
  std::vector<std::uint8_t> wepKey{};  // 5 or 13 bytes; empty for a network without WEP
};

struct WirelessCard {
  std::string kind;  // "prism", "standard", "orinoco", "atmel"
  std::uint32_t driverVersion = 0;
  std::uint32_t firmwareVersion = 0;
  nlohmann::json settings = nlohmann::json::object();  // owned by the card kind's driver
  Association association;
  // The XP wireless service's list for this card, most preferred first. The service, not the
  // card's driver, owns it, so it lives beside the settings.
  std::vector<PreferredNetwork> preferredNetworks{};
};

// The adapter's IPv4 configuration as its IP stack reports it. Dotted texts; "0.0.0.0" or ""
// means no address.
struct IpSettings {
  bool ipEnabled = true;  // TCP/IP bound and enabled
  bool dhcpEnabled = false;
  std::string address = "0.0.0.0";
  std::string mask = "0.0.0.0";
  std::string gateway;
  std::string dhcpServer;
  // What the network's DHCP server hands out on a renewal; no lease when the address is empty.
  std::string leaseAddress;
  std::string leaseMask;
};

struct NetworkAdapter {
  std::string description;
  std::string auxText;
  std::string serviceName;
  std::string classSubkey;  // its subkey name below the network class key
  MacAddress mac{};
  std::optional<WirelessCard> card;
  IpSettings ip;
  bool deviceEnabled = true;  // the device installer's view: enabled and without a problem
};

struct HeardNetwork {
  std::string ssid;
  MacAddress bssid{};
  std::uint8_t channel = 1;
  bool infrastructure = true;
  bool privacy = false;
  std::uint8_t signal = 0;  // 0-100
  std::uint16_t beaconInterval = 100;
  // The received strength in dBm as the radio measures it; worlds that give only `signal` hear
  // the network at signal - 100 dBm (see RssiDbm).
  std::optional<std::int32_t> rssi{};
  // The network's WEP key, 5 or 13 bytes; empty when it has none, which no card key matches.
  std::vector<std::uint8_t> wepKey{};
};

// The strength in dBm at which the card hears `network`.
std::int32_t RssiDbm(const HeardNetwork& network);

struct World {
  WindowsVersion windows;
  std::vector<NetworkAdapter> adapters;
  std::vector<HeardNetwork> networks;
  std::string registryFile;  // relative to the world file's folder; "" names none
  nlohmann::json others = nlohmann::json::object();  // members this model does not know
};

// The world as its JSON document.
nlohmann::json ToJson(const World& world);
// The world a JSON document describes; nothing with the reason in `error` when it is malformed.
std::optional<World> WorldFromJson(const nlohmann::json& document, std::string& error);

// "00022D1A2B3C" for the address (upper-case, no separators).
std::string MacText(const MacAddress& mac);

// The bytes as upper-case hexadecimal digits, as hex texts of the world file hold them.
std::string HexText(std::span<const std::uint8_t> bytes);
// The address of 12 hexadecimal digits; nothing for other text.
std::optional<MacAddress> ParseMac(const std::string& text);

// The first adapter with a wireless card, or null.
NetworkAdapter* WirelessAdapter(World& world);

}  // namespace showcast::sim
