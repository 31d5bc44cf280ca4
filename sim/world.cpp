/*
 * Turns a simulated PC into its JSON document and back, with the hexadecimal and address texts
 * both directions use. Reading starts at WorldFromJson, which hands each part to a reader for that
 * type; a reader throws on bad input, Within puts the failing place in front of the message, and
 * WorldFromJson turns the exception into its error text. Writing starts at ToJson and runs through
 * the matching writers, which leave out optional parts that are not set. Members without a field
 * in World travel in `others` and are written back, so loading and saving does not lose them.
 */
#include "sim/world.h"

#include <algorithm>
#include <cstdio>
#include <span>

#include "platform/json_number.h"

namespace showcast::sim {
namespace {

using nlohmann::json;
using platform::WholeNumber;
using platform::WholeNumberAt;

// Indexed by the numeric value of WindowsFamily, so the order must stay that of the enumeration.
// Another family needs a name here and a higher bound in ParseFamily's loop.
constexpr const char* kFamilyNames[] = {"95/98", "ME", "2000", "XP"};

const char* FamilyName(WindowsFamily family) {
  return kFamilyNames[static_cast<int>(family)];
}

// The match is exact, case included: "XP" sits at index 3 and gives kWinXp, while "xp" gives
// nothing.
std::optional<WindowsFamily> ParseFamily(const std::string& name) {
  for (int i = 0; i < 4; ++i) {
    if (name == kFamilyNames[i]) return static_cast<WindowsFamily>(i);
  }
  return std::nullopt;
}

// The parser's message without its "[json.exception.type_error.302] " tag.
std::string Plain(const char* message) {
  std::string text = message;
  // Messages thrown by the readers here, or already prefixed by Within, do not begin with a
  // bracket and pass through unchanged.
  if (text.empty() || text[0] != '[') return text;
  const auto end = text.find("] ");
  return end == std::string::npos ? text : text.substr(end + 2);
}

// Runs `parse`, naming `where` in the reason when it fails, so a long world's mistake is found.
template <typename Parse>
auto Within(const std::string& where, Parse parse) {
  // Calls nest, each level adding its place in front, as in "adapters[0]: preferredNetworks[1]:
  // ...". The tag has to come off here, because once a place stands before it Plain no longer
  // finds it at the start. Whatever was thrown leaves as std::invalid_argument.
  try {
    return parse();
  } catch (const std::exception& e) {
    throw std::invalid_argument(where + ": " + Plain(e.what()));
  }
}

// The lowest strength a world may give. NetworkFromJson's error text spells the number out, so the
// two change together.
constexpr std::int32_t kWeakestRssiDbm = -128;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The bytes of a text of hexadecimal digit pairs; nothing for other text.
std::optional<std::vector<std::uint8_t>> ParseHex(const std::string& text) {
  // An odd length cannot be whole bytes. Empty text passes and yields an empty list rather than
  // nothing, so callers must check the size they need.
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = HexDigit(text[i]);
    const int low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // The first digit of a pair is the high half: "2D" gives 2 * 16 + 13 = 45.
    bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return bytes;
}

// The member is required: at() throws when it is missing and get() when it is not a string, and
// both reach the caller as the reason.
MacAddress MacMember(const json& object, const char* name) {
  auto mac = ParseMac(object.at(name).get<std::string>());
  if (!mac) throw std::invalid_argument(std::string(name) + " is not 12 hexadecimal digits");
  return *mac;
}

// The key of a network or preferred network; a key of another length or not hexadecimal is
// refused, naming the network.
std::vector<std::uint8_t> WepKeyMember(const json& object, const std::string& ssid) {
  auto key = ParseHex(object.at("wepKey").get<std::string>());
  // The size is counted in decoded bytes, so 10 digits make 5 and 26 make 13. An empty text
  // decodes to no bytes and is refused too; a network without a key must leave the member out.
  if (!key || (key->size() != 5 && key->size() != 13)) {
    throw std::invalid_argument("wepKey of \"" + ssid +
                                "\" is not 10 or 26 hexadecimal digits (a 5- or 13-byte key)");
  }
  return *key;
}

// Counted in bytes of the UTF-8 text, so a name with accented letters reaches the limit in fewer
// characters.
constexpr std::size_t kMaxSsidBytes = 32;

json PreferredToJson(const PreferredNetwork& preferred) {
  json object = {{"ssid", preferred.ssid}};
  // An empty key must not be written, since WepKeyMember would refuse it when the world is read
  // again.
  if (!preferred.wepKey.empty()) object["wepKey"] = HexText(preferred.wepKey);
  return object;
}

PreferredNetwork PreferredFromJson(const json& object) {
  PreferredNetwork preferred;
  preferred.ssid = object.at("ssid").get<std::string>();
  if (preferred.ssid.empty() || preferred.ssid.size() > kMaxSsidBytes) {
    throw std::invalid_argument("preferred network \"" + preferred.ssid +
                                "\" is not a name of 1 to 32 bytes");
  }
  if (object.contains("wepKey")) preferred.wepKey = WepKeyMember(object, preferred.ssid);
  return preferred;
}

json CardToJson(const WirelessCard& card) {
  json object = {{"kind", card.kind},
                 {"driverVersion", card.driverVersion},
                 {"firmwareVersion", card.firmwareVersion},
                 {"settings", card.settings},
                 {"association",
                  {{"linkState", card.association.linkState},
                   {"bssid", MacText(card.association.bssid)},
                   {"channel", card.association.channel},
                   {"framesPass", card.association.framesPass}}}};
  // Written only when there are some, so worlds without the service's list keep their shape.
  if (!card.preferredNetworks.empty()) {
    // Refers to the array inside `object`, so the entries pushed below land in the result itself.
    json& list = object["preferredNetworks"] = json::array();
    for (const auto& preferred : card.preferredNetworks) list.push_back(PreferredToJson(preferred));
  }
  return object;
}

// Only the kind is required. Without an association the card keeps the default one, not connected
// with a zero address; an association that is given must name its bssid.
WirelessCard CardFromJson(const json& object) {
  WirelessCard card;
  card.kind = object.at("kind").get<std::string>();
  card.driverVersion = WholeNumber<std::uint32_t>(object, "driverVersion", 0);
  card.firmwareVersion = WholeNumber<std::uint32_t>(object, "firmwareVersion", 0);
  card.settings = object.value("settings", json::object());
  if (object.contains("association")) {
    const json& link = object.at("association");
    card.association.linkState = WholeNumber<std::uint8_t>(link, "linkState", 6);
    card.association.bssid = MacMember(link, "bssid");
    card.association.channel = WholeNumber<std::uint8_t>(link, "channel", 0);
    card.association.framesPass = link.value("framesPass", true);
  }
  // A missing list reads as an empty one, whereas a member of another type, null included, is
  // refused.
  const json preferred = object.value("preferredNetworks", json::array());
  if (!preferred.is_array()) throw std::invalid_argument("preferredNetworks is not a list");
  for (std::size_t i = 0; i < preferred.size(); ++i) {
    card.preferredNetworks.push_back(Within("preferredNetworks[" + std::to_string(i) + "]",
                                            [&] { return PreferredFromJson(preferred[i]); }));
  }
  return card;
}

json IpToJson(const IpSettings& ip) {
  return {{"ipEnabled", ip.ipEnabled},       {"dhcpEnabled", ip.dhcpEnabled},
          {"address", ip.address},           {"mask", ip.mask},
          {"gateway", ip.gateway},           {"dhcpServer", ip.dhcpServer},
          {"leaseAddress", ip.leaseAddress}, {"leaseMask", ip.leaseMask}};
}

IpSettings IpFromJson(const json& object) {
  const IpSettings defaults;
  IpSettings ip;
  ip.ipEnabled = object.value("ipEnabled", defaults.ipEnabled);
  ip.dhcpEnabled = object.value("dhcpEnabled", defaults.dhcpEnabled);
  ip.address = object.value("address", defaults.address);
  ip.mask = object.value("mask", defaults.mask);
  ip.gateway = object.value("gateway", defaults.gateway);
  ip.dhcpServer = object.value("dhcpServer", defaults.dhcpServer);
  ip.leaseAddress = object.value("leaseAddress", defaults.leaseAddress);
  ip.leaseMask = object.value("leaseMask", defaults.leaseMask);
  return ip;
}

json AdapterToJson(const NetworkAdapter& adapter) {
  json object = {{"description", adapter.description},    {"auxText", adapter.auxText},
                 {"serviceName", adapter.serviceName},    {"classSubkey", adapter.classSubkey},
                 {"mac", MacText(adapter.mac)},           {"ip", IpToJson(adapter.ip)},
                 {"deviceEnabled", adapter.deviceEnabled}};
  // The member's presence alone makes the adapter a wireless one on reading, so an adapter without
  // a card must not write it, even empty.
  if (adapter.card) object["card"] = CardToJson(*adapter.card);
  return object;
}

// The description, service name, class subkey and address are required; the other members fall
// back to defaults.
NetworkAdapter AdapterFromJson(const json& object) {
  NetworkAdapter adapter;
  adapter.description = object.at("description").get<std::string>();
  adapter.auxText = object.value("auxText", "");
  adapter.serviceName = object.at("serviceName").get<std::string>();
  adapter.classSubkey = object.at("classSubkey").get<std::string>();
  adapter.mac = MacMember(object, "mac");
  if (object.contains("card")) adapter.card = CardFromJson(object.at("card"));
  if (object.contains("ip")) adapter.ip = IpFromJson(object.at("ip"));
  adapter.deviceEnabled = object.value("deviceEnabled", true);
  return adapter;
}

json NetworkToJson(const HeardNetwork& network) {
  json object = {{"ssid", network.ssid},
                 {"bssid", MacText(network.bssid)},
                 {"channel", network.channel},
                 {"mode", network.infrastructure ? "infrastructure" : "adhoc"},
                 {"privacy", network.privacy},
                 {"signal", network.signal},
                 {"beaconInterval", network.beaconInterval}};
  // Written only when the world gave them, so a world saved again reads as it was written.
  if (network.rssi) object["rssi"] = *network.rssi;
  if (!network.wepKey.empty()) object["wepKey"] = HexText(network.wepKey);
  return object;
}

HeardNetwork NetworkFromJson(const json& object) {
  HeardNetwork network;
  network.ssid = object.at("ssid").get<std::string>();
  network.bssid = MacMember(object, "bssid");
  network.channel = WholeNumberAt<std::uint8_t>(object, "channel");
  const std::string mode = object.value("mode", "infrastructure");
  if (mode != "infrastructure" && mode != "adhoc") {
    throw std::invalid_argument("mode \"" + mode + "\" is neither infrastructure nor adhoc");
  }
  // The check above leaves just two texts, so false here can only mean "adhoc".
  network.infrastructure = mode == "infrastructure";
  network.privacy = object.value("privacy", false);
  network.signal = WholeNumber<std::uint8_t>(object, "signal", 0);
  network.beaconInterval = WholeNumber<std::uint16_t>(object, "beaconInterval", 100);
  if (object.contains("rssi")) {
    network.rssi = WholeNumberAt<std::int32_t>(object, "rssi");
    // Both ends are allowed: -128 and 0 pass, 1 is refused.
    if (*network.rssi < kWeakestRssiDbm || *network.rssi > 0) {
      throw std::invalid_argument("rssi of \"" + network.ssid + "\" is " +
                                  std::to_string(*network.rssi) + " dBm, not -128 to 0");
    }
  }
  if (object.contains("wepKey")) {
    network.wepKey = WepKeyMember(object, network.ssid);
    // Needs `privacy` read beforehand. The reverse is accepted: privacy without a key leaves
    // wepKey empty.
    if (!network.privacy) {
      throw std::invalid_argument("wepKey of \"" + network.ssid + "\" without privacy");
    }
  }
  return network;
}

// The members World has fields for. WorldFromJson takes them out of `others`; one missing from
// this list would be held twice, in its field and as a copy there.
constexpr const char* kKnownMembers[] = {"windows", "adapters", "networks", "registryFile"};

// Reads the items in document order and stops at the first that fails, naming it by its index from
// 0, as in "networks[2]". A missing member gives an empty list.
template <typename Item, typename Parse>
std::vector<Item> ListFromJson(const json& document, const char* name, Parse parse) {
  std::vector<Item> items;
  const json list = document.value(name, json::array());
  if (!list.is_array()) throw std::invalid_argument(std::string(name) + " is not a list");
  for (std::size_t i = 0; i < list.size(); ++i) {
    items.push_back(
        Within(std::string(name) + "[" + std::to_string(i) + "]", [&] { return parse(list[i]); }));
  }
  return items;
}

}  // namespace

std::string HexText(std::span<const std::uint8_t> bytes) {
  std::string text;
  // Two digits and the terminating zero. The fixed width keeps leading zeros, so 10 becomes "0A"
  // and ParseHex can read the text back.
  char digits[3];
  for (auto byte : bytes) {
    std::snprintf(digits, sizeof digits, "%02X", byte);
    text += digits;
  }
  return text;
}

std::string MacText(const MacAddress& mac) {
  char text[13];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", mac[0], mac[1], mac[2], mac[3],
                mac[4], mac[5]);
  return text;
}

std::optional<MacAddress> ParseMac(const std::string& text) {
  const auto bytes = ParseHex(text);
  // The size must be checked before the copy, which would otherwise write past the six bytes of
  // the address or leave some at zero. Separators are refused, lower-case digits accepted.
  if (!bytes || bytes->size() != 6) return std::nullopt;
  MacAddress mac{};
  std::copy(bytes->begin(), bytes->end(), mac.begin());
  return mac;
}

std::int32_t RssiDbm(const HeardNetwork& network) {
  // A measured value wins over the derived one. Without it, signal 60 gives -40 dBm and signal 0
  // gives -100.
  return network.rssi.value_or(static_cast<std::int32_t>(network.signal) - 100);
}

json ToJson(const World& world) {
  // The unknown members go in first, so the assignments below win should `others` hold a member of
  // the same name.
  json document = world.others;
  document["windows"] = {{"family", FamilyName(world.windows.family)},
                         {"major", world.windows.major},
                         {"minor", world.windows.minor},
                         {"build", world.windows.build}};
  // Assigned even when there are no adapters, so the document then shows an empty list.
  document["adapters"] = json::array();
  for (const auto& adapter : world.adapters) document["adapters"].push_back(AdapterToJson(adapter));
  document["networks"] = json::array();
  for (const auto& network : world.networks) document["networks"].push_back(NetworkToJson(network));
  document["registryFile"] = world.registryFile;
  return document;
}

std::optional<World> WorldFromJson(const json& document, std::string& error) {
  try {
    // Checked first because contains() is false for a non-object, which would then be reported as
    // lacking "windows".
    if (!document.is_object()) throw std::invalid_argument("a world is a JSON object");
    World world;
    if (!document.contains("windows")) throw std::invalid_argument("no windows member");
    world.windows = Within("windows", [&] {
      const json& windows = document.at("windows");
      const std::string name = windows.at("family").get<std::string>();
      auto family = ParseFamily(name);
      if (!family) {
        throw std::invalid_argument("unknown family \"" + name + "\" (95/98, ME, 2000 or XP)");
      }
      return WindowsVersion{*family, WholeNumberAt<std::int32_t>(windows, "major"),
                            WholeNumberAt<std::int32_t>(windows, "minor"),
                            WholeNumber<std::int32_t>(windows, "build", 0)};
    });
    world.adapters = ListFromJson<NetworkAdapter>(document, "adapters", AdapterFromJson);
    world.networks = ListFromJson<HeardNetwork>(document, "networks", NetworkFromJson);
    world.registryFile = Within("registryFile", [&] { return document.value("registryFile", ""); });
    // Copies the whole document and then removes the known members; erasing one the document lacks
    // does nothing.
    world.others = document;
    for (const char* member : kKnownMembers) world.others.erase(member);
    return world;
  } catch (const std::exception& e) {
    error = Plain(e.what());
    return std::nullopt;
  }
}

// The pointer leads into world.adapters, so it holds only until that list is resized or the world
// goes away. The choice goes by list order and does not consider deviceEnabled.
NetworkAdapter* WirelessAdapter(World& world) {
  for (auto& adapter : world.adapters) {
    if (adapter.card) return &adapter;
  }
  return nullptr;
}

}  // namespace showcast::sim
