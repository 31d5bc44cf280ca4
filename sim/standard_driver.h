// The simulated driver of a card that answers the standard NDIS 802.11 requests, as the drivers
// of Windows XP's wireless cards do: network name and mode, scans, link state and radio figures.
#pragma once

#include <cstdint>

#include "sim/sim_driver.h"

namespace showcast::sim {

inline constexpr const char* kStandardCardKind = "standard";

inline constexpr std::uint32_t kOidGenLinkSpeed = 0x00010107;
inline constexpr std::uint32_t kOidGenMediaConnectStatus = 0x00010114;
inline constexpr std::uint32_t kOidGenVendorDriverVersion = 0x00010116;
inline constexpr std::uint32_t kOid8023CurrentAddress = 0x01010102;
inline constexpr std::uint32_t kOid80211Bssid = 0x0D010101;
inline constexpr std::uint32_t kOid80211Ssid = 0x0D010102;
inline constexpr std::uint32_t kOid80211InfrastructureMode = 0x0D010108;
inline constexpr std::uint32_t kOid80211BssidListScan = 0x0D01011A;
inline constexpr std::uint32_t kOid80211WepStatus = 0x0D01011B;
inline constexpr std::uint32_t kOid80211Rssi = 0x0D010206;
inline constexpr std::uint32_t kOid80211Configuration = 0x0D010211;
inline constexpr std::uint32_t kOid80211BssidList = 0x0D010217;

// One NDIS_WLAN_BSSID item of a BSSID list, without information elements.
inline constexpr std::uint32_t kBssidItemSize = 104;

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
