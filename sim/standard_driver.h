// The simulated driver of a card that answers the standard NDIS 802.11 requests, as the drivers
// of Windows XP's wireless cards do: network name and mode, scans, link state and radio figures.
#pragma once

#include <cstdint>

#include "outside/ndis/standard_requests.h"
#include "sim/sim_driver.h"

namespace showcast::sim {

inline constexpr const char* kStandardCardKind = "standard";

// The requests it answers, by the names the simulation has always used for them.
using ndis::kBssidItemSize;
using ndis::kOid80211Bssid;
using ndis::kOid80211BssidList;
using ndis::kOid80211BssidListScan;
using ndis::kOid80211Configuration;
using ndis::kOid80211InfrastructureMode;
using ndis::kOid80211Rssi;
using ndis::kOid80211Ssid;
using ndis::kOid80211WepStatus;
using ndis::kOid8023CurrentAddress;
using ndis::kOidGenLinkSpeed;
using ndis::kOidGenMediaConnectStatus;
using ndis::kOidGenVendorDriverVersion;

// The card's state lives in its settings: "ssid" (hex of the configured name),
// "infrastructureMode" (0 ad hoc, 1 infrastructure, 2 automatic), "wepStatus" (0 enabled,
// 1 disabled), "wepKeyHex" (the default WEP key the driver was given outside these requests, as
// hex), "linkSpeed" (100 bit/s units while associated, default 110000), "idleChannel"
// (reported while not associated, default 1) and "scanResults" (the last scan's networks).
class StandardDriver final : public SimDriver {
 public:
  // Answers one standard NDIS request; unknown OIDs are not supported.
  DriverReply Answer(const DriverRequest& request, CardAccess& access) override;
};

// The centre frequency in kHz of a channel number (2.4 GHz for 1-14, 5 GHz above).
std::uint32_t ChannelFrequencyKhz(std::uint8_t channel);

}  // namespace showcast::sim
