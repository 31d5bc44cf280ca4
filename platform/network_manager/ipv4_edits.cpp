#include "platform/network_manager/ipv4_edits.h"

#include <arpa/inet.h>

#include "platform/network_manager/libnm_readings.h"

namespace showcast::nm {
namespace {

NMSettingIPConfig* Ipv4Of(NMConnection* connection) {
  NMSettingIPConfig* ipv4 = nm_connection_get_setting_ip4_config(connection);
  if (ipv4 == nullptr) {
    nm_connection_add_setting(connection, nm_setting_ip4_config_new());
    ipv4 = nm_connection_get_setting_ip4_config(connection);
  }
  return ipv4;
}

void SetMethod(NMSettingIPConfig* ipv4, const char* method) {
  g_object_set(ipv4, NM_SETTING_IP_CONFIG_METHOD, method, nullptr);
}

void ClearAddressing(NMSettingIPConfig* ipv4) {
  nm_setting_ip_config_clear_addresses(ipv4);
  g_object_set(ipv4, NM_SETTING_IP_CONFIG_GATEWAY, nullptr, nullptr);
}

bool IsAddress(const std::string& text) {
  in_addr parsed{};
  return inet_pton(AF_INET, text.c_str(), &parsed) == 1;
}

}  // namespace

void EditDhcp(NMConnection* applied) {
  NMSettingIPConfig* ipv4 = Ipv4Of(applied);
  SetMethod(ipv4, NM_SETTING_IP4_CONFIG_METHOD_AUTO);
  ClearAddressing(ipv4);
}

Outcome EditStaticAddress(NMConnection* applied, const std::string& address,
                          const std::string& mask) {
  if (!IsAddress(address)) return {Refusal::kFailed, "\"" + address + "\" is not an IPv4 address"};
  const std::optional<std::uint32_t> prefix = MaskToPrefix(mask);
  if (!prefix || *prefix == 0) return {Refusal::kFailed, "\"" + mask + "\" is not a network mask"};
  GError* error = nullptr;
  NMIPAddress* entry = nm_ip_address_new(AF_INET, address.c_str(), *prefix, &error);
  if (entry == nullptr) {
    Outcome outcome{Refusal::kFailed, error->message};
    g_error_free(error);
    return outcome;
  }
  NMSettingIPConfig* ipv4 = Ipv4Of(applied);
  SetMethod(ipv4, NM_SETTING_IP4_CONFIG_METHOD_MANUAL);
  nm_setting_ip_config_clear_addresses(ipv4);
  nm_setting_ip_config_add_address(ipv4, entry);
  nm_ip_address_unref(entry);
  return {};
}

Outcome EditGateway(NMConnection* applied, const std::string& gateway) {
  if (!IsAddress(gateway)) return {Refusal::kFailed, "\"" + gateway + "\" is not an IPv4 address"};
  g_object_set(Ipv4Of(applied), NM_SETTING_IP_CONFIG_GATEWAY, gateway.c_str(), nullptr);
  return {};
}

void EditDisabled(NMConnection* applied) {
  NMSettingIPConfig* ipv4 = Ipv4Of(applied);
  SetMethod(ipv4, NM_SETTING_IP4_CONFIG_METHOD_DISABLED);
  ClearAddressing(ipv4);
}

void EditAsSaved(NMConnection* applied, NMConnection* saved) {
  NMSettingIPConfig* from = nm_connection_get_setting_ip4_config(saved);
  NMSettingIPConfig* ipv4 = Ipv4Of(applied);
  ClearAddressing(ipv4);
  if (from == nullptr) {
    SetMethod(ipv4, NM_SETTING_IP4_CONFIG_METHOD_AUTO);
    return;
  }
  const char* method = nm_setting_ip_config_get_method(from);
  SetMethod(ipv4, method != nullptr ? method : NM_SETTING_IP4_CONFIG_METHOD_AUTO);
  for (guint i = 0; i < nm_setting_ip_config_get_num_addresses(from); ++i) {
    nm_setting_ip_config_add_address(ipv4,
                                     nm_setting_ip_config_get_address(from, static_cast<int>(i)));
  }
  g_object_set(ipv4, NM_SETTING_IP_CONFIG_GATEWAY, nm_setting_ip_config_get_gateway(from), nullptr);
}

}  // namespace showcast::nm
