// The edits the address changes make to the ipv4 setting of a device's applied connection, which
// is then reapplied: DHCP, a fixed address, a default gateway, no address, or the addressing of
// the device's own settings connection again.
#pragma once

#include <NetworkManager.h>

#include <string>

#include "platform/network_manager/nm_client.h"

namespace showcast::nm {

void EditDhcp(NMConnection* applied);
// kFailed, the connection untouched, for a text that is not an address or a mask.
Outcome EditStaticAddress(NMConnection* applied, const std::string& address,
                          const std::string& mask);
Outcome EditGateway(NMConnection* applied, const std::string& gateway);
void EditDisabled(NMConnection* applied);
// The method, addresses and gateway of `saved`'s ipv4 setting (DHCP when it has none).
void EditAsSaved(NMConnection* applied, NMConnection* saved);

}  // namespace showcast::nm
