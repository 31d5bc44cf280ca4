#include "sim/wireless_service.h"

#include <cstdio>
#include <span>
#include <string>

#include "sim/prism_driver.h"
#include "sim/radio.h"
#include "sim/standard_driver.h"

namespace showcast::sim {
namespace {

using nlohmann::json;

// The PRISM card's WEP type word for a key of 5 bytes, and of 13.
constexpr std::uint32_t kPrismWepType64 = 2;
constexpr std::uint32_t kPrismWepType128 = 6;
constexpr std::uint32_t kStandardWepEnabled = 0;
constexpr std::uint32_t kStandardWepDisabled = 1;
constexpr std::uint32_t kInfrastructure = 1;

std::string HexOf(const std::string& text) {
  return HexText(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

bool Managed(const WirelessCard& card) {
  return card.kind == kStandardCardKind || card.kind == prism::kKind;
}

// The settings the standard card's driver holds after the service gave it the network: name,
// infrastructure mode, WEP on with the entry's key as the default key, or off.
void SetStandardSettings(json& settings, const PreferredNetwork& network) {
  settings["ssid"] = HexOf(network.ssid);
  settings["infrastructureMode"] = kInfrastructure;
  settings["wepStatus"] = network.wepKey.empty() ? kStandardWepDisabled : kStandardWepEnabled;
  if (!network.wepKey.empty()) settings["wepKeyHex"] = HexText(network.wepKey);
}

// The PRISM card's settings after the same: the key goes to the first slot and becomes the
// default key, and the name is the one the card associated under.
void SetPrismSettings(json& settings, const PreferredNetwork& network) {
  settings["ssidHex"] = HexOf(network.ssid);
  settings["associatedSsidHex"] = HexOf(network.ssid);
  settings["portType"] = kInfrastructure;
  settings["defaultKey"] = 1;
  const std::uint32_t wepType = network.wepKey.empty()       ? 0
                                : network.wepKey.size() == 5 ? kPrismWepType64
                                                             : kPrismWepType128;
  settings["wepType"] = wepType;
  settings["keyType"] = wepType;
  if (network.wepKey.empty()) return;
  json& keys = settings["keysHex"];
  if (!keys.is_array()) keys = json::array();
  while (keys.size() < 4) keys.push_back("");
  keys[0] = HexText(network.wepKey);
}

bool JoinFirstPreferred(WirelessCard& card, const std::vector<HeardNetwork>& heard) {
  for (const PreferredNetwork& network : card.preferredNetworks) {
    CardConfig config;
    config.ssid = network.ssid;
    config.wepEnabled = !network.wepKey.empty();
    config.wepKey = network.wepKey;
    const Association association = Associate(heard, config);
    if (association.linkState != 5) continue;
    if (card.kind == kStandardCardKind) {
      SetStandardSettings(card.settings, network);
    } else {
      SetPrismSettings(card.settings, network);
    }
    card.association = association;
    return true;
  }
  return false;
}

}  // namespace

bool StartWirelessConfiguration(World& world) {
  if (world.windows.family != WindowsFamily::kWinXp) return false;
  bool changed = false;
  for (NetworkAdapter& adapter : world.adapters) {
    if (!adapter.card || !Managed(*adapter.card)) continue;
    changed = JoinFirstPreferred(*adapter.card, world.networks) || changed;
  }
  return changed;
}

}  // namespace showcast::sim
