#include "platform/network_manager/libnm_readings.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/mac_text.h"

namespace showcast::nm {
namespace {

constexpr std::size_t kWep40HexDigits = 10;
constexpr std::size_t kWep104HexDigits = 26;
constexpr std::size_t kWep40Characters = 5;
constexpr std::size_t kWep104Characters = 13;

std::string SsidOf(GBytes* ssid) {
  if (ssid == nullptr) return {};
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(ssid, &size));
  return std::string(data, size);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::vector<std::uint8_t>> HexBytes(const std::string& text) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    const int high = HexValue(text[i]);
    const int low = HexValue(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return bytes;
}

}  // namespace

std::optional<MacBytes> ParseMac(const char* text) {
  if (text == nullptr) return std::nullopt;
  const std::optional<std::string> digits = platform::CanonicalMac(text);
  if (!digits) return std::nullopt;
  const std::optional<std::vector<std::uint8_t>> bytes = HexBytes(*digits);
  MacBytes mac{};
  std::copy(bytes->begin(), bytes->end(), mac.begin());
  return mac;
}

Security SecurityOfAccessPoint(NM80211ApFlags flags, NM80211ApSecurityFlags wpa,
                               NM80211ApSecurityFlags rsn) {
  if (wpa != NM_802_11_AP_SEC_NONE || rsn != NM_802_11_AP_SEC_NONE) return Security::kWpa;
  if ((flags & NM_802_11_AP_FLAGS_PRIVACY) != 0) return Security::kWep;
  return Security::kOpen;
}

Security SecurityOfKeyManagement(const char* keyManagement) {
  if (keyManagement == nullptr) return Security::kOpen;
  return std::strcmp(keyManagement, "none") == 0 ? Security::kWep : Security::kWpa;
}

WifiDevice ReadDevice(NMDeviceWifi* wifi) {
  NMDevice* device = NM_DEVICE(wifi);
  WifiDevice read;
  read.path = nm_object_get_path(NM_OBJECT(device));
  const char* interface = nm_device_get_iface(device);
  read.interface = interface != nullptr ? interface : "";
  read.mac = ParseMac(nm_device_get_hw_address(device)).value_or(MacBytes{});
  read.managed = nm_device_get_managed(device);
  read.activated = nm_device_get_state(device) == NM_DEVICE_STATE_ACTIVATED;
  if (NMActiveConnection* active = nm_device_get_active_connection(device)) {
    const char* uuid = nm_active_connection_get_uuid(active);
    read.activeConnectionUuid = uuid != nullptr ? uuid : "";
  }
  read.bitrateKbps = nm_device_wifi_get_bitrate(wifi);
  if (NMAccessPoint* ap = nm_device_wifi_get_active_access_point(wifi)) {
    read.activeBssid = ParseMac(nm_access_point_get_bssid(ap));
  }
  return read;
}

AccessPoint ReadAccessPoint(NMAccessPoint* ap) {
  AccessPoint read;
  read.ssid = SsidOf(nm_access_point_get_ssid(ap));
  read.bssid = ParseMac(nm_access_point_get_bssid(ap)).value_or(MacBytes{});
  read.strengthPercent = nm_access_point_get_strength(ap);
  read.frequencyMhz = nm_access_point_get_frequency(ap);
  const NM80211ApFlags flags = nm_access_point_get_flags(ap);
  read.privacy = (flags & NM_802_11_AP_FLAGS_PRIVACY) != 0;
  read.security = SecurityOfAccessPoint(flags, nm_access_point_get_wpa_flags(ap),
                                        nm_access_point_get_rsn_flags(ap));
  read.infrastructure = nm_access_point_get_mode(ap) != NM_802_11_MODE_ADHOC;
  read.maxBitrateKbps = nm_access_point_get_max_bitrate(ap);
  return read;
}

std::optional<WifiConnection> ReadWifiConnection(NMRemoteConnection* remote) {
  NMConnection* connection = NM_CONNECTION(remote);
  NMSettingWireless* wireless = nm_connection_get_setting_wireless(connection);
  if (wireless == nullptr) return std::nullopt;
  WifiConnection read;
  const char* uuid = nm_connection_get_uuid(connection);
  const char* id = nm_connection_get_id(connection);
  read.uuid = uuid != nullptr ? uuid : "";
  read.id = id != nullptr ? id : "";
  read.ssid = SsidOf(nm_setting_wireless_get_ssid(wireless));
  const char* mode = nm_setting_wireless_get_mode(wireless);
  read.adhoc = mode != nullptr && std::strcmp(mode, NM_SETTING_WIRELESS_MODE_ADHOC) == 0;
  NMSettingWirelessSecurity* security = nm_connection_get_setting_wireless_security(connection);
  read.security = SecurityOfKeyManagement(
      security != nullptr ? nm_setting_wireless_security_get_key_mgmt(security) : nullptr);
  read.isVolatile =
      (nm_remote_connection_get_flags(remote) & NM_SETTINGS_CONNECTION_FLAG_VOLATILE) != 0;
  return read;
}

std::optional<std::vector<std::uint8_t>> DecodeWepKey(const char* text, NMWepKeyType type) {
  if (text == nullptr || type == NM_WEP_KEY_TYPE_PASSPHRASE) return std::nullopt;
  const std::string key = text;
  if (key.size() == kWep40HexDigits || key.size() == kWep104HexDigits) {
    if (auto bytes = HexBytes(key)) return bytes;
  }
  if (key.size() == kWep40Characters || key.size() == kWep104Characters) {
    return std::vector<std::uint8_t>(key.begin(), key.end());
  }
  return std::nullopt;
}

std::string PrefixToMask(std::uint32_t prefix) {
  const std::uint32_t bits = prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - std::min(prefix, 32u));
  in_addr mask{htonl(bits)};
  char text[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &mask, text, sizeof text);
  return text;
}

std::optional<std::uint32_t> MaskToPrefix(const std::string& mask) {
  in_addr parsed{};
  if (inet_pton(AF_INET, mask.c_str(), &parsed) != 1) return std::nullopt;
  const std::uint32_t bits = ntohl(parsed.s_addr);
  std::uint32_t prefix = 0;
  while (prefix < 32 && (bits & (0x80000000u >> prefix)) != 0) ++prefix;
  if (prefix < 32 && (bits << prefix) != 0) return std::nullopt;
  return prefix;
}

}  // namespace showcast::nm
