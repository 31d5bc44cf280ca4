// The gateway-settings call as the program reaches it. Its arguments come from the caller as
// they are: each is checked before anything is sent, and no exception leaves the call.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "gateway/settings_wire.h"
#include "outside/gatelink/settings_call.h"
#include "outside/gatelink/settings_link.h"

#pragma GCC visibility push(default)
#include "outside/gatelink/gatelink_api.h"
#pragma GCC visibility pop

namespace {

using namespace showcast::gatelink;

// A zero-terminated text of at most `longest` bytes; nothing for a null pointer or a longer
// text, found without reading past longest + 1 bytes.
std::optional<std::string> Text(const char* text, std::size_t longest) {
  if (text == nullptr) return std::nullopt;
  const std::size_t length = ::strnlen(text, longest + 1);
  if (length > longest) return std::nullopt;
  return std::string(text, length);
}

// The settings the arguments describe; nothing when one of them cannot be sent.
std::optional<showcast::gateway::GatewaySettings> SettingsFrom(
    const char* address, const char* mask, int32_t channelModeCode, const char* ssid,
    const uint8_t* wepKey, int32_t wepKeyLength, int32_t callKind) {
  namespace gw = showcast::gateway;
  const auto addressText = Text(address, gw::kSettingsAddressBytes - 1);
  const auto maskText = Text(mask, gw::kSettingsAddressBytes - 1);
  const auto ssidText = Text(ssid, gw::kMaxSsidBytes);
  if (!addressText || !maskText || !ssidText) return std::nullopt;
  if (wepKeyLength != 0 && wepKeyLength != 5 && wepKeyLength != 13) return std::nullopt;
  if (wepKeyLength != 0 && wepKey == nullptr) return std::nullopt;
  gw::GatewaySettings settings;
  settings.address = *addressText;
  settings.mask = *maskText;
  settings.channelModeCode = channelModeCode;
  settings.callKind = callKind;
  settings.ssid = *ssidText;
  if (wepKeyLength != 0) settings.wepKey.assign(wepKey, wepKey + wepKeyLength);
  if (!gw::CheckSettings(settings).empty()) return std::nullopt;
  return settings;
}

}  // namespace

extern "C" int32_t SetKRVInfo(const char* gatewayMac, const char* address, const char* mask,
                              int32_t channelModeCode, const char* password, const char* ssid,
                              const uint8_t* wepKey, int32_t wepKeyLength, int32_t callKind) {
  try {
    const auto macText = Text(gatewayMac, 12);
    const auto mac = macText ? showcast::gateway::MacFromHex(*macText) : std::nullopt;
    // Longer than any gateway keeps: such a password cannot be the right one.
    const auto passwordText = Text(password, 64);
    const auto settings =
        SettingsFrom(address, mask, channelModeCode, ssid, wepKey, wepKeyLength, callKind);
    if (!mac || !passwordText || !settings) return kSettingsBadInput;
    std::string problems;
    const SettingsLink link = SettingsLinkFromEnvironment(problems);
    if (!problems.empty()) std::fprintf(stderr, "GateLink: %s", problems.c_str());
    return SendGatewaySettings(*mac, *settings, *passwordText, link);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "GateLink: the gateway-settings call failed: %s\n", error.what());
    return kSettingsNoAnswer;
  } catch (...) {
    return kSettingsNoAnswer;
  }
}
