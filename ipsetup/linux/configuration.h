// Changing the IPv4 configuration of the one adapter named by its MAC address; no other
// interface is ever touched.
#pragma once

#include <string_view>

#include "ipsetup/linux/ip_status.h"
#include "ipsetup/linux/links.h"
#include "ipsetup/linux/settings.h"

namespace showcast::iplinux {

// The device a MAC address names, chosen as FindLinkByMac chooses.
IpStatus FindAdapter(const IpLinuxSettings& settings, const MacAddress& mac, Link& link);

// Stops DHCP on the adapter and gives it `address`/`mask` in place of all its IPv4 addresses. Its
// fixed default routes stay as they were while their gateway is within the new subnet.
IpStatus ApplyStaticAddress(const IpLinuxSettings& settings, const MacAddress& mac,
                            std::string_view address, std::string_view mask);

// Makes `gateway` the adapter's default route, as SetInterfaceDefaultRoute does.
IpStatus SetDefaultGateway(const IpLinuxSettings& settings, const MacAddress& mac,
                           std::string_view gateway);

enum class LeaseWait { kLeased, kPending };

// Drops the adapter's fixed addresses and default routes and leaves a DHCP client managing it.
// Waits at most the settings' DHCP time for the first lease: kPending when none came by then,
// while the client goes on asking.
IpStatus EnableDhcp(const IpLinuxSettings& settings, const MacAddress& mac, LeaseWait& wait);

// Releases the adapter's DHCP lease through its client.
IpStatus ReleaseDhcp(const IpLinuxSettings& settings, const MacAddress& mac);

// Renews the adapter's DHCP lease through its client, starting it when it was released, and waits
// at most the settings' DHCP time for the lease: kDhcpTimeout when none came, kFixedAddress when
// the adapter has a fixed address.
IpStatus RenewDhcp(const IpLinuxSettings& settings, const MacAddress& mac);

}  // namespace showcast::iplinux
