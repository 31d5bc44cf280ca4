#include "sim/radio.h"

namespace showcast::sim {

Association Associate(std::span<const HeardNetwork> networks, std::string_view ssid,
                      bool infrastructure) {
  const HeardNetwork* best = nullptr;
  for (const auto& network : networks) {
    if (network.ssid != ssid || network.infrastructure != infrastructure) continue;
    if (best == nullptr || network.signal > best->signal) best = &network;
  }
  if (best == nullptr) return Association{};
  return Association{5, best->bssid, best->channel};
}

}  // namespace showcast::sim
