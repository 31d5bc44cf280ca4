// The NDIS request library over NetworkManager: each Wi-Fi device it manages is an adapter whose
// driver answers the standard 802.11 requests from what NetworkManager reports, and whose SSID
// set joins a network through it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "outside/ndis/ndis_backend.h"
#include "outside/ndis/standard_requests.h"
#include "platform/network_manager/nm_client.h"

namespace showcast::ndis {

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
