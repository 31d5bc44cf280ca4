// What the program knows of the PC's wireless adapter for the whole run: which kind of card
// library serves it, its descriptor and MAC, and the settings read at start to put back at exit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cardlib/wlan_records.h"

namespace showcast::join {

// Adapter kinds.
inline constexpr std::int32_t kNoAdapter = 0;
inline constexpr std::int32_t kPrismOrXpAdapter = 1;
inline constexpr std::int32_t kAtmelAdapter = 2;
inline constexpr std::int32_t kOrinocoAdapter = 3;

// What the PC's own network asks of a PC that joins it; anything but open or WEP (WPA, WPA2, WPA3,
// 802.1X) is WPA, whose key no gateway can be handed.
enum class OwnSecurity { kOpen, kWep, kWpa };

// The NetworkManager connection the card's device ran when the program started: leaving activates
// it again, and the non-High-Speed join hands the gateway its WEP key.
struct StartConnection {
  std::string uuid;
  std::string name;       // as the user sees it
  std::string interface;  // the device's, such as "wlan0"
  OwnSecurity security = OwnSecurity::kOpen;

  bool operator==(const StartConnection&) const = default;
};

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
  // Read at start when NetworkManager runs the card's device; nothing otherwise.
  std::optional<StartConnection> startConnection;
};

}  // namespace showcast::join
