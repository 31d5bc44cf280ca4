#include "ipsetup/linux/configuration.h"

#include <string>
#include <vector>

#include "ipsetup/linux/dhcp_client.h"
#include "ipsetup/linux/ipv4_table.h"

namespace showcast::iplinux {
namespace {

IpStatus OpenAndFind(const IpLinuxSettings& settings, const MacAddress& mac, NetlinkSocket& socket, Link& link) {
  if (IpStatus status = socket.Open(settings.netlinkTimeoutMs); !status.ok()) return status;
  return FindLinkByMac(socket, mac, link);
}

IpStatus BadArgument(std::string_view what, std::string_view text) {
  return IpStatus::Fail(IpError::kBadArgument, std::string(what) + " \"" + std::string(text) + "\" is not valid");
}

}  // namespace

IpStatus ApplyStaticAddress(const IpLinuxSettings& settings, const MacAddress& mac, std::string_view address,
                            std::string_view mask) {
  const std::optional<in_addr> parsedAddress = ParseDotted(address);
  if (!parsedAddress) return BadArgument("the address", address);
  const std::optional<in_addr> parsedMask = ParseDotted(mask);
  const std::optional<int> prefixLength = parsedMask ? MaskToPrefix(*parsedMask) : std::nullopt;
  if (!prefixLength) return BadArgument("the subnet mask", mask);

  NetlinkSocket socket;
  Link link;
  if (IpStatus status = OpenAndFind(settings, mac, socket, link); !status.ok()) return status;
  if (IpStatus status = StopDhcpClient(settings, link.name); !status.ok()) return status;
  return ReplaceIpv4Addresses(socket, link.index, *parsedAddress, *prefixLength);
}

IpStatus SetDefaultGateway(const IpLinuxSettings& settings, const MacAddress& mac, std::string_view gateway) {
  const std::optional<in_addr> parsedGateway = ParseDotted(gateway);
  if (!parsedGateway) return BadArgument("the gateway", gateway);
  NetlinkSocket socket;
  Link link;
  if (IpStatus status = OpenAndFind(settings, mac, socket, link); !status.ok()) return status;
  return ReplaceDefaultRoute(socket, link.index, *parsedGateway);
}

IpStatus EnableDhcp(const IpLinuxSettings& settings, const MacAddress& mac) {
  NetlinkSocket socket;
  Link link;
  if (IpStatus status = OpenAndFind(settings, mac, socket, link); !status.ok()) return status;
  // A fixed address or gateway left in place would keep winning over the leased ones; a lease
  // already held stays, so enabling twice does not cut the adapter off.
  if (IpStatus status = DeleteDefaultRoutes(socket, link.index, Removal::kFixedOnly); !status.ok()) return status;
  if (IpStatus status = FlushIpv4Addresses(socket, link.index, Removal::kFixedOnly); !status.ok()) return status;
  return StartDhcpClient(settings, link.name);
}

IpStatus ReleaseDhcp(const IpLinuxSettings& settings, const MacAddress& mac) {
  NetlinkSocket socket;
  Link link;
  if (IpStatus status = OpenAndFind(settings, mac, socket, link); !status.ok()) return status;
  return ReleaseDhcpLease(settings, link.name);
}

IpStatus RenewDhcp(const IpLinuxSettings& settings, const MacAddress& mac) {
  NetlinkSocket socket;
  Link link;
  if (IpStatus status = OpenAndFind(settings, mac, socket, link); !status.ok()) return status;
  // Renewing starts the client when it was released, which must not put DHCP beside a fixed address.
  std::vector<Ipv4Address> addresses;
  if (IpStatus status = ReadIpv4Addresses(socket, addresses); !status.ok()) return status;
  for (const Ipv4Address& entry : addresses) {
    if (entry.index == link.index && entry.permanent) {
      return IpStatus::Fail(IpError::kFixedAddress, link.name + " has a fixed address, no lease to renew");
    }
  }
  return RenewDhcpLease(settings, link.name);
}

}  // namespace showcast::iplinux
