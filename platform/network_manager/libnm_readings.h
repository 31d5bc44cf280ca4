// What the client reports of libnm's objects: Wi-Fi devices, access points, Wi-Fi connections,
// and the texts NetworkManager keeps for MACs, WEP keys and IPv4 masks.
#pragma once

#include <NetworkManager.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/network_manager/nm_client.h"

namespace showcast::nm {

WifiDevice ReadDevice(NMDeviceWifi* device);
AccessPoint ReadAccessPoint(NMAccessPoint* ap);
// Nothing for a connection that is not Wi-Fi.
std::optional<WifiConnection> ReadWifiConnection(NMRemoteConnection* connection);

// WPA or RSN flags make a network WPA, whatever its privacy flag says; privacy alone is WEP.
Security SecurityOfAccessPoint(NM80211ApFlags flags, NM80211ApSecurityFlags wpa,
                               NM80211ApSecurityFlags rsn);
// key-mgmt "none" is WEP; no security setting is open; anything else is WPA.
Security SecurityOfKeyManagement(const char* keyManagement);

std::optional<MacBytes> ParseMac(const char* text);

// A WEP key's bytes from the text NetworkManager keeps: 10 or 26 hex digits, or 5 or 13
// characters; nothing for a passphrase or any other text.
std::optional<std::vector<std::uint8_t>> DecodeWepKey(const char* text, NMWepKeyType type);

std::string PrefixToMask(std::uint32_t prefix);
// Nothing for a text that is not a dotted mask of contiguous ones.
std::optional<std::uint32_t> MaskToPrefix(const std::string& mask);

}  // namespace showcast::nm
