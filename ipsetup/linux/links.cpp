/*
 * Reads the kernel's interface list and finds the one device that a MAC address stands for.
 * FindLinkByMac drives the search: ReadLinks dumps the table, ParseLink turns each message into a
 * Link, and ChooseLinkByMac filters the list, looking into sysfs through IsWireless only when
 * several devices match. The result is a snapshot, so a device can change or vanish before its
 * index or name is used, for example by SetLinkUp.
 */
#include "ipsetup/linux/links.h"

#include <linux/if.h>
#include <linux/if_arp.h>
#include <linux/rtnetlink.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace showcast::iplinux {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// IFLA_LINKINFO holds a nested list of attributes, so its data is walked the same way as the
// message itself. The text may end in a null byte, which strnlen cuts off without running past the
// data.
std::string KindOf(std::span<const char> linkInfo) {
  std::string kind;
  ForEachAttribute(linkInfo, [&](std::uint16_t type, std::span<const char> data) {
    if (type == IFLA_INFO_KIND) kind.assign(data.data(), strnlen(data.data(), data.size()));
  });
  return kind;
}

}  // namespace

void ParseLink(std::span<const char> payload, std::vector<Link>& links) {
  ifinfomsg info{};
  if (payload.size() < sizeof info) return;
  std::memcpy(&info, payload.data(), sizeof info);
  Link link;
  link.index = info.ifi_index;
  link.loopback = (info.ifi_flags & IFF_LOOPBACK) != 0 || info.ifi_type == ARPHRD_LOOPBACK;
  link.up = (info.ifi_flags & IFF_UP) != 0;
  ForEachAttribute(payload.subspan(NLMSG_ALIGN(sizeof info)),
                   [&](std::uint16_t type, std::span<const char> data) {
                     if (type == IFLA_IFNAME) {
                       link.name.assign(data.data(), strnlen(data.data(), data.size()));
                     } else if (type == IFLA_ADDRESS && data.size() == link.mac.size()) {
                       // Hardware addresses of other lengths are left out, so such a link can
                       // never match in ChooseLinkByMac.
                       std::memcpy(link.mac.data(), data.data(), data.size());
                       link.hasMac = true;
                     } else if (type == IFLA_LINKINFO) {
                       link.kind = KindOf(data);
                     }
                   });
  links.push_back(std::move(link));
}

IpStatus ReadLinks(NetlinkSocket& socket, std::vector<Link>& links) {
  links.clear();
  NetlinkRequest request(RTM_GETLINK, NLM_F_DUMP);
  ifinfomsg info{};
  info.ifi_family = AF_UNSPEC;
  request.AppendFixed(info);
  return socket.Dump(request, [&](std::uint16_t type, std::span<const char> payload) {
    if (type == RTM_NEWLINK) ParseLink(payload, links);
  });
}

bool IsUpperDevice(const Link& link) {
  static constexpr std::array<std::string_view, 7> kUpperKinds = {
      "bridge", "bond", "team", "vlan", "macvlan", "macvtap", "ipvlan"};
  return std::find(kUpperKinds.begin(), kUpperKinds.end(), link.kind) != kUpperKinds.end();
}

bool IsWireless(const std::string& sysfsNetDir, const std::string& interfaceName) {
  const std::filesystem::path device = std::filesystem::path(sysfsNetDir) / interfaceName;
  // The overloads with an error code return false where the others would throw, so a folder that
  // cannot be examined counts as not wireless.
  std::error_code error;
  return std::filesystem::exists(device / "wireless", error) ||
         std::filesystem::exists(device / "phy80211", error);
}

IpStatus ChooseLinkByMac(const std::vector<Link>& links, const MacAddress& mac,
                         const std::function<bool(const Link&)>& isWireless, Link& chosen) {
  std::vector<const Link*> devices;
  for (const Link& candidate : links) {
    if (!candidate.loopback && candidate.hasMac && candidate.mac == mac &&
        !IsUpperDevice(candidate)) {
      devices.push_back(&candidate);
    }
  }
  if (devices.empty())
    return IpStatus::Fail(IpError::kNoSuchAdapter, "no network device has that MAC address");
  // A single match is taken whether it is wireless or not. When a wired and a wireless device
  // share the address, the wireless one wins; two wired or two wireless devices end as ambiguous.
  if (devices.size() > 1) {
    std::erase_if(devices, [&](const Link* device) { return !isWireless(*device); });
  }
  if (devices.size() != 1) {
    return IpStatus::Fail(IpError::kAmbiguousAdapter,
                          "several network devices have that MAC address");
  }
  chosen = *devices.front();
  return IpStatus::Ok();
}

IpStatus FindLinkByMac(const IpLinuxSettings& settings, NetlinkSocket& socket,
                       const MacAddress& mac, Link& link) {
  std::vector<Link> links;
  IpStatus status = ReadLinks(socket, links);
  if (!status.ok()) return status;
  return ChooseLinkByMac(
      links, mac, [&](const Link& device) { return IsWireless(settings.sysfsNetDir, device.name); },
      link);
}

IpStatus SetLinkUp(NetlinkSocket& socket, int index, bool up) {
  NetlinkRequest request(RTM_NEWLINK, NLM_F_ACK);
  ifinfomsg info{};
  info.ifi_family = AF_UNSPEC;
  info.ifi_index = index;
  // ifi_change is the mask of flags to alter; naming only IFF_UP leaves the interface's other
  // flags as they are.
  info.ifi_change = IFF_UP;
  info.ifi_flags = up ? static_cast<unsigned>(IFF_UP) : 0u;
  request.AppendFixed(info);
  return socket.Change(request);
}

bool ParseMacText(std::string_view text, MacAddress& mac) {
  if (text.size() != 2 * mac.size()) return false;
  // Built apart from the output, so a bad digit leaves mac untouched. The pair 1f gives 1 * 16 +
  // 15 = 31.
  MacAddress parsed{};
  for (std::size_t i = 0; i < parsed.size(); ++i) {
    const int high = HexDigit(text[2 * i]);
    const int low = HexDigit(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    parsed[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  mac = parsed;
  return true;
}

}  // namespace showcast::iplinux
