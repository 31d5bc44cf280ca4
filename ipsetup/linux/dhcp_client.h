// The DHCP client (dhcpcd from Debian's dhcpcd-base) driven for exactly one interface at a time.
// dhcpcd configures the leased address and routes itself and keeps the interface on DHCP: it
// retries until a server answers and renews its lease. These calls start, stop, release and
// renew it; each returns within a bounded time and none waits for a lease.
#pragma once

#include <string>

#include "ipsetup/linux/ip_status.h"
#include "ipsetup/linux/settings.h"

namespace showcast::iplinux {

// Starts dhcpcd managing `interfaceName` in the background, asking for a lease until it has one;
// a dhcpcd already managing it is asked to rebind its lease instead.
IpStatus StartDhcpClient(const IpLinuxSettings& settings, const std::string& interfaceName);

// Makes the interface's dhcpcd release its lease and remove the address; the client then ends.
IpStatus ReleaseDhcpLease(const IpLinuxSettings& settings, const std::string& interfaceName);

// Stops a dhcpcd that manages the interface so it cannot take back a fixed address; nothing to
// stop counts as success.
IpStatus StopDhcpClient(const IpLinuxSettings& settings, const std::string& interfaceName);

}  // namespace showcast::iplinux
