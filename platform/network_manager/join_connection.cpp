#include "platform/network_manager/join_connection.h"

#include <cstdio>

namespace showcast::nm {
namespace {

constexpr std::size_t kMaxSsidBytes = 32;
constexpr std::uint32_t kLastWepKeyIndex = 3;
constexpr std::uint32_t kLastBgChannel = 14;

std::string HexText(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  for (std::uint8_t byte : bytes) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", byte);
    text += digits;
  }
  return text;
}

std::string Validate(const JoinSettings& settings) {
  if (settings.ssid.empty() || settings.ssid.size() > kMaxSsidBytes) {
    return "the network name must have 1 to 32 bytes";
  }
  if (!settings.wepKey.empty() && settings.wepKey.size() != 5 && settings.wepKey.size() != 13) {
    return "a WEP key has 5 or 13 bytes";
  }
  if (settings.wepKeyIndex > kLastWepKeyIndex) return "the WEP key index must be 0 to 3";
  return {};
}

}  // namespace

std::string JoinConnectionId(const std::string& ssid) {
  std::string id = "Showcast ";
  for (char c : ssid) id += (c >= 0x20 && c < 0x7f) ? c : '?';
  return id;
}

GObjectPtr<NMConnection> MakeJoinConnection(const JoinSettings& settings, Outcome& outcome) {
  const std::string invalid = Validate(settings);
  if (!invalid.empty()) {
    outcome = {Refusal::kFailed, invalid};
    return nullptr;
  }
  GObjectPtr<NMConnection> connection(nm_simple_connection_new());

  NMSetting* general = nm_setting_connection_new();
  gchar* uuid = nm_utils_uuid_generate();
  g_object_set(general, NM_SETTING_CONNECTION_ID, JoinConnectionId(settings.ssid).c_str(),
               NM_SETTING_CONNECTION_UUID, uuid, NM_SETTING_CONNECTION_TYPE,
               NM_SETTING_WIRELESS_SETTING_NAME, NM_SETTING_CONNECTION_AUTOCONNECT, FALSE, nullptr);
  g_free(uuid);
  nm_connection_add_setting(connection.get(), general);

  NMSetting* wireless = nm_setting_wireless_new();
  GBytes* ssid = g_bytes_new(settings.ssid.data(), settings.ssid.size());
  g_object_set(wireless, NM_SETTING_WIRELESS_SSID, ssid, NM_SETTING_WIRELESS_MODE,
               settings.adhoc ? NM_SETTING_WIRELESS_MODE_ADHOC : NM_SETTING_WIRELESS_MODE_INFRA,
               nullptr);
  g_bytes_unref(ssid);
  if (settings.adhoc && settings.channel != 0) {
    g_object_set(wireless, NM_SETTING_WIRELESS_BAND,
                 settings.channel <= kLastBgChannel ? "bg" : "a", NM_SETTING_WIRELESS_CHANNEL,
                 settings.channel, nullptr);
  }
  nm_connection_add_setting(connection.get(), wireless);

  if (!settings.wepKey.empty()) {
    NMSetting* security = nm_setting_wireless_security_new();
    g_object_set(security, NM_SETTING_WIRELESS_SECURITY_KEY_MGMT, "none",
                 NM_SETTING_WIRELESS_SECURITY_WEP_KEY_TYPE, NM_WEP_KEY_TYPE_KEY,
                 NM_SETTING_WIRELESS_SECURITY_WEP_TX_KEYIDX, settings.wepKeyIndex, nullptr);
    // Hex text stands for any key's bytes, printable or not.
    nm_setting_wireless_security_set_wep_key(NM_SETTING_WIRELESS_SECURITY(security),
                                             settings.wepKeyIndex,
                                             HexText(settings.wepKey).c_str());
    nm_connection_add_setting(connection.get(), security);
  }

  NMSetting* ipv4 = nm_setting_ip4_config_new();
  g_object_set(ipv4, NM_SETTING_IP_CONFIG_METHOD, NM_SETTING_IP4_CONFIG_METHOD_AUTO, nullptr);
  nm_connection_add_setting(connection.get(), ipv4);
  outcome = {};
  return connection;
}

}  // namespace showcast::nm
