// The NDIS request library over NetworkManager: each Wi-Fi device it manages is an adapter whose
// driver answers the standard 802.11 requests from what NetworkManager reports, and whose SSID
// set joins a network through it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "outside/ndis/ndis_backend.h"
#include "platform/network_manager/nm_client.h"

namespace showcast::ndis {

inline constexpr std::uint32_t kOidGenLinkSpeed = 0x00010107;
inline constexpr std::uint32_t kOidGenMediaConnectStatus = 0x00010114;
inline constexpr std::uint32_t kOidGenVendorDriverVersion = 0x00010116;
inline constexpr std::uint32_t kOid8023CurrentAddress = 0x01010102;
inline constexpr std::uint32_t kOid80211Bssid = 0x0D010101;
inline constexpr std::uint32_t kOid80211Ssid = 0x0D010102;
inline constexpr std::uint32_t kOid80211InfrastructureMode = 0x0D010108;
inline constexpr std::uint32_t kOid80211AddWep = 0x0D010113;
inline constexpr std::uint32_t kOid80211Disassociate = 0x0D010115;
inline constexpr std::uint32_t kOid80211BssidListScan = 0x0D01011A;
inline constexpr std::uint32_t kOid80211WepStatus = 0x0D01011B;
inline constexpr std::uint32_t kOid80211Rssi = 0x0D010206;
inline constexpr std::uint32_t kOid80211Configuration = 0x0D010211;
inline constexpr std::uint32_t kOid80211BssidList = 0x0D010217;

// One NDIS_WLAN_BSSID item of a BSSID list, without information elements.
inline constexpr std::uint32_t kBssidItemSize = 104;
// The figure OID_802_11_RSSI reports while the device hears no access point of its own.
inline constexpr std::int32_t kNoSignalDbm = -100;

// Where the backend writes its one-line notices, such as why NetworkManager refused a join.
using NoticeSink = std::function<void(const std::string& line)>;

// The notice sink that writes each line to stderr.
NoticeSink StderrNotices();

// A backend over `client`. A device's start connection (the one it runs when the backend first
// meets the device) is what an SSID set to that network's name activates again.
std::unique_ptr<NdisBackend> MakeNmBackend(std::unique_ptr<nm::Client> client,
                                           NoticeSink notices = StderrNotices());

}  // namespace showcast::ndis
