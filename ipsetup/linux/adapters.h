// The adapter list: every interface with a MAC address and its first IPv4 settings.
#pragma once

#include <string>
#include <vector>

#include "ipsetup/linux/ip_status.h"
#include "ipsetup/linux/links.h"
#include "ipsetup/linux/settings.h"

namespace showcast::iplinux {

struct AdapterInfo {
  int index = 0;
  std::string name;
  std::string description;  // the interface name: Linux keeps no separate adapter description
  std::string address;      // dotted text, empty without an IPv4 address
  std::string mask;         // dotted text, empty without an IPv4 address
  std::string gateway;      // the main table's default route through this interface, or empty
  // True when the first address has a lifetime, as the DHCP client's leases do; addresses set
  // by hand or by the static configuration are permanent.
  bool dhcpEnabled = false;
  std::string dhcpServer;  // from dhcpcd's saved lease when the address is leased, else empty
  MacAddress mac{};
  bool up = false;
};

// Every non-loopback interface with a 6-byte MAC address, in kernel index order.
IpStatus ListAdapters(const IpLinuxSettings& settings, std::vector<AdapterInfo>& adapters);

// How many interfaces the system has in all, loopback and those without MAC included.
IpStatus CountInterfaces(const IpLinuxSettings& settings, int& count);

}  // namespace showcast::iplinux
