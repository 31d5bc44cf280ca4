// The radio environment's rule: which heard network a card joins when it is told a name and mode.
#pragma once

#include <span>
#include <string_view>

#include "sim/world.h"

namespace showcast::sim {

// The association a card reaches when configured with `ssid` and the mode: the strongest heard
// network with exactly that SSID and mode (link state 5, its BSSID and channel), else none
// (link state 6).
Association Associate(std::span<const HeardNetwork> networks, std::string_view ssid,
                      bool infrastructure);

}  // namespace showcast::sim
