// What the program knows of the PC's wireless adapter for the whole run: which kind of card
// library serves it, its descriptor and MAC, and the settings read at start to put back at exit.
#pragma once

#include <cstdint>

#include "cardlib/wlan_records.h"

namespace showcast::join {

// Adapter kinds.
inline constexpr std::int32_t kNoAdapter = 0;
inline constexpr std::int32_t kPrismOrXpAdapter = 1;
inline constexpr std::int32_t kAtmelAdapter = 2;
inline constexpr std::int32_t kOrinocoAdapter = 3;

struct AdapterState {
  std::int32_t adapterKind = kNoAdapter;
  bool adapterPresent = false;
  // The card library reports WEP off whatever the card does (the XP library, which can only
  // switch WEP on and off): the join flow learns the card's WEP from the network it is on.
  bool wepUnreported = false;
  cardlib::AdapterDescriptor descriptor{};
  cardlib::NetworkRecord probeInfo{};
  cardlib::NetworkRecord currentInfo{};
  cardlib::NetworkRecord savedInfo{};
  cardlib::WepRecord savedWepInfo{};
  cardlib::MacRecord macRecord{};
};

}  // namespace showcast::join
