// Changing the IPv4 configuration of the one adapter named by its MAC address; no other
// interface is ever touched.
#pragma once

#include <string_view>

#include "ipsetup/linux/ip_status.h"
#include "ipsetup/linux/links.h"
#include "ipsetup/linux/settings.h"

namespace showcast::iplinux {

// Stops DHCP on the adapter and gives it `address`/`mask` in place of all its IPv4 addresses.
IpStatus ApplyStaticAddress(const IpLinuxSettings& settings, const MacAddress& mac, std::string_view address,
                            std::string_view mask);

// Makes `gateway` the main table's default route, through the adapter.
IpStatus SetDefaultGateway(const IpLinuxSettings& settings, const MacAddress& mac, std::string_view gateway);

// Drops the adapter's fixed addresses and default routes and obtains a lease for it.
IpStatus EnableDhcp(const IpLinuxSettings& settings, const MacAddress& mac);

// Releases the adapter's DHCP lease.
IpStatus ReleaseDhcp(const IpLinuxSettings& settings, const MacAddress& mac);

// Renews the adapter's DHCP lease, starting the client when it was released; kFixedAddress when
// the adapter has a fixed address.
IpStatus RenewDhcp(const IpLinuxSettings& settings, const MacAddress& mac);

}  // namespace showcast::iplinux
