// The radio environment's rule: which heard network a card joins, and whether frames pass once it
// has, given what the card is configured with.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "sim/world.h"

namespace showcast::sim {

// What a card looks for when it is told to join.
struct CardConfig {
  std::string_view ssid;
  bool infrastructure = true;
  // The channel an ad hoc card sits on; nothing for a card that searches every channel. A card
  // in infrastructure mode follows the access point's channel, so this does not restrict it.
  std::optional<std::uint8_t> channel;
  bool wepEnabled = false;
  std::span<const std::uint8_t> wepKey;  // the default transmit key while WEP is on
};

// The association a card reaches, as on 802.11 with open-system authentication: among the heard
// networks with exactly that SSID and mode (ad hoc: also the card's channel) whose privacy
// matches whether the card's WEP is on, the strongest (link state 5, its BSSID and channel), else
// none (link state 6). Joining a privacy network with another key succeeds, but no frame passes.
Association Associate(std::span<const HeardNetwork> networks, const CardConfig& card);

}  // namespace showcast::sim
