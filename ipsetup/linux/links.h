// The kernel's interface table: names, hardware addresses and up/down state.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ipsetup/linux/ip_status.h"
#include "ipsetup/linux/netlink_socket.h"
#include "ipsetup/linux/settings.h"

namespace showcast::iplinux {

using MacAddress = std::array<std::uint8_t, 6>;

struct Link {
  int index = 0;
  std::string name;
  bool hasMac = false;  // a 6-byte hardware address; tunnels and loopback have none that counts
  MacAddress mac{};
  bool loopback = false;
  bool up = false;  // administratively up
  std::string
      kind;  // the driver's link kind ("veth", "bridge", "vlan"...), empty for plain hardware
};

// A bridge, bond, team, VLAN, macvlan, macvtap or ipvlan: a device built on top of others, whose
// MAC address it usually shares with its lower device.
bool IsUpperDevice(const Link& link);

// True when the interface is a wireless one, as `sysfsNetDir`/<name>/wireless or phy80211 shows.
bool IsWireless(const std::string& sysfsNetDir, const std::string& interfaceName);

// The one device among `links` that carries `mac`: never loopback nor an upper device; among
// several such devices the one wireless device. kNoSuchAdapter when none, kAmbiguousAdapter when
// that still leaves more than one.
IpStatus ChooseLinkByMac(const std::vector<Link>& links, const MacAddress& mac,
                         const std::function<bool(const Link&)>& isWireless, Link& chosen);

// Adds the interface that an RTM_NEWLINK message's payload describes; a payload too short for
// its fixed part adds nothing.
void ParseLink(std::span<const char> payload, std::vector<Link>& links);

// Every interface in the calling thread's network namespace, in kernel index order.
IpStatus ReadLinks(NetlinkSocket& socket, std::vector<Link>& links);

// The kernel's interfaces chosen from as ChooseLinkByMac does, with wireless devices found under
// the settings' sysfs folder.
IpStatus FindLinkByMac(const IpLinuxSettings& settings, NetlinkSocket& socket,
                       const MacAddress& mac, Link& link);

// Asks the kernel to set the interface administratively up or down.
IpStatus SetLinkUp(NetlinkSocket& socket, int index, bool up);

// Parses 12 hexadecimal digits without separators, either case.
bool ParseMacText(std::string_view text, MacAddress& mac);

}  // namespace showcast::iplinux
