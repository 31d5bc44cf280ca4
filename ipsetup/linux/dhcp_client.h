// The DHCP client (dhcpcd from Debian's dhcpcd-base) driven for exactly one interface at a time.
// dhcpcd configures the leased address and routes itself; these calls start, stop, release and
// renew it and wait for each run of it a bounded time.
#pragma once

#include <string>

#include "ipsetup/linux/ip_status.h"
#include "ipsetup/linux/settings.h"

namespace showcast::iplinux {

// Starts dhcpcd on `interfaceName` and waits until it holds a lease and has gone to the
// background; kDhcpTimeout when no lease came within the settings' time.
IpStatus StartDhcpClient(const IpLinuxSettings& settings, const std::string& interfaceName);

// Makes dhcpcd release the interface's lease and stop; it deconfigures the address.
IpStatus ReleaseDhcpLease(const IpLinuxSettings& settings, const std::string& interfaceName);

// Makes a running dhcpcd rebind the interface, or starts it when none runs there.
IpStatus RenewDhcpLease(const IpLinuxSettings& settings, const std::string& interfaceName);

// Stops a dhcpcd that runs on the interface so it cannot take back a fixed address; nothing to
// stop counts as success.
IpStatus StopDhcpClient(const IpLinuxSettings& settings, const std::string& interfaceName);

}  // namespace showcast::iplinux
