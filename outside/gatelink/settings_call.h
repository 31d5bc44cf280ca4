// The client's half of the gateway-settings exchange: ask for a challenge, send the settings
// sealed under the exchange's key, wait for the gateway's verdict; retried until a bound.
#pragma once

#include <cstdint>
#include <string_view>

#include "gateway/settings_wire.h"
#include "outside/gatelink/settings_link.h"

namespace showcast::gatelink {

// The call's results. Only 1 and -1 have a meaning the program relies on; every other value
// means "no confirmation".
inline constexpr std::int32_t kSettingsAccepted = 1;
inline constexpr std::int32_t kSettingsWrongPassword = -1;
inline constexpr std::int32_t kSettingsNoAnswer = 0;     // nothing came back within the bound
inline constexpr std::int32_t kSettingsBadInput = -2;    // refused before anything was sent
inline constexpr std::int32_t kSettingsNotApplied = -3;  // the gateway could not use them

// One exchange, repeated on lost datagrams until link.timeoutMs has passed. The settings must
// pass gateway::CheckSettings. Throws std::runtime_error when no socket can be had.
std::int32_t SendGatewaySettings(const gateway::MacAddress& mac,
                                 const gateway::GatewaySettings& settings,
                                 std::string_view password, const SettingsLink& link);

}  // namespace showcast::gatelink
