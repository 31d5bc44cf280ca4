// The connection a join hands NetworkManager: 802-11-wireless for the SSID in infrastructure or
// ad hoc mode (channel and band when an ad hoc join names a channel), WEP as a key of its own
// when one is given, DHCP, autoconnect off, and an id that names this program and the network.
#pragma once

#include <NetworkManager.h>

#include <string>

#include "platform/network_manager/context_call.h"
#include "platform/network_manager/nm_client.h"

namespace showcast::nm {

// The connection for `settings` with a fresh UUID, or nothing with why in `outcome` (kFailed)
// when the settings cannot make one.
GObjectPtr<NMConnection> MakeJoinConnection(const JoinSettings& settings, Outcome& outcome);

// "Showcast <ssid>", the SSID's bytes that are not printable ASCII written as '?'.
std::string JoinConnectionId(const std::string& ssid);

}  // namespace showcast::nm
