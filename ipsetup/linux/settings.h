// Where the Linux adapter layer finds its DHCP client and how long it waits for anything.
#pragma once

#include <string>

namespace showcast::iplinux {

struct IpLinuxSettings {
  int netlinkTimeoutMs = 2000;
  std::string dhcpClientPath = "/usr/sbin/dhcpcd";
  // Bounds every run of the DHCP client, including the wait for a first lease; dhcpcd's probe for
  // address conflicts alone takes about five seconds of it.
  int dhcpTimeoutMs = 15000;
  // dhcpcd keeps the last DHCP message of each interface here, named "<interface>.lease".
  std::string dhcpLeaseDir = "/var/lib/dhcpcd";
  // Where each interface shows whether it is wireless; a network namespace made by hand has no
  // view of its own here.
  std::string sysfsNetDir = "/sys/class/net";
};

// The defaults with the environment's overrides (SHOWCAST_NETLINK_TIMEOUT_MS,
// SHOWCAST_DHCP_CLIENT, SHOWCAST_DHCP_TIMEOUT_MS, SHOWCAST_DHCP_LEASE_DIR, SHOWCAST_SYSFS_NET_DIR)
// applied; a value that does not parse keeps the default and is reported in `problems`, one line
// each.
IpLinuxSettings SettingsFromEnvironment(std::string& problems);

// The simulated PC whose cards the card libraries act on: SHOWCAST_WORLD's file, null for none.
const char* WorldOfCards();

// The simulated PC whose addresses the IP libraries act on: SHOWCAST_WORLD's file, unless
// SHOWCAST_IP is "linux", which leaves addresses, DHCP and routes to the kernel's interfaces while
// the cards stay simulated (the air world). Null for the kernel's.
const char* WorldOfAddresses();

}  // namespace showcast::iplinux
