#include "sim/radio.h"

#include <algorithm>

namespace showcast::sim {
namespace {

bool Joinable(const HeardNetwork& network, const CardConfig& card) {
  if (network.ssid != card.ssid || network.infrastructure != card.infrastructure) return false;
  if (!card.infrastructure && card.channel && *card.channel != network.channel) return false;
  // A station without WEP is refused by a privacy network, and a station with WEP discards an
  // open network's unencrypted frames: neither side will associate.
  return network.privacy == card.wepEnabled;
}

bool KeysMatch(const HeardNetwork& network, const CardConfig& card) {
  return !network.wepKey.empty() && std::ranges::equal(network.wepKey, card.wepKey);
}

}  // namespace

Association Associate(std::span<const HeardNetwork> networks, const CardConfig& card) {
  const HeardNetwork* best = nullptr;
  for (const auto& network : networks) {
    if (!Joinable(network, card)) continue;
    if (best == nullptr || RssiDbm(network) > RssiDbm(*best)) best = &network;
  }
  if (best == nullptr) return Association{};
  return Association{5, best->bssid, best->channel, !best->privacy || KeysMatch(*best, card)};
}

}  // namespace showcast::sim
