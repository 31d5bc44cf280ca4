/*
 * Changes one adapter's IPv4 setup by combining netlink requests with commands to the DHCP client.
 * Each operation first resolves the MAC address to a link through OpenAndFind, then uses the
 * link's index for the kernel and its name for the client. Fixed and leased settings are kept
 * apart by the permanent flag of an address: the static path stops the client before it writes,
 * and the DHCP path removes fixed settings before it starts one. Steps run in sequence and the
 * first failure returns at once, with the earlier steps still in effect.
 */
#include "ipsetup/linux/configuration.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ipsetup/linux/dhcp_client.h"
#include "ipsetup/linux/ipv4_table.h"

namespace showcast::iplinux {
namespace {

constexpr auto kLeasePollInterval = std::chrono::milliseconds(100);

// The caller owns the socket, which stays open after the lookup so that the requests that follow
// can use it.
IpStatus OpenAndFind(const IpLinuxSettings& settings, const MacAddress& mac, NetlinkSocket& socket,
                     Link& link) {
  if (IpStatus status = socket.Open(settings.netlinkTimeoutMs); !status.ok()) return status;
  return FindLinkByMac(settings, socket, mac, link);
}

bool InSubnet(in_addr gateway, in_addr address, int prefixLength) {
  const in_addr mask = PrefixToMask(prefixLength);
  return (gateway.s_addr & mask.s_addr) == (address.s_addr & mask.s_addr);
}

// Watches the kernel's addresses until interface `index` holds a leased one or `timeoutMs` passes.
IpStatus WaitForLease(NetlinkSocket& socket, int index, int timeoutMs, LeaseWait& wait) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    std::vector<Ipv4Address> addresses;
    if (IpStatus status = ReadIpv4Addresses(socket, addresses); !status.ok()) return status;
    for (const Ipv4Address& entry : addresses) {
      // A lease is recognised by its limited lifetime. One the interface already holds ends the
      // wait on the first pass.
      if (entry.index == index && !entry.permanent) {
        wait = LeaseWait::kLeased;
        return IpStatus::Ok();
      }
    }
    // Running out of time is not an error here: EnableDhcp hands kPending to its caller, while
    // RenewDhcp turns it into kDhcpTimeout. The check follows a read, so a limit of 0 still looks
    // once.
    if (std::chrono::steady_clock::now() >= deadline) {
      wait = LeaseWait::kPending;
      return IpStatus::Ok();
    }
    std::this_thread::sleep_for(kLeasePollInterval);
  }
}

IpStatus BadArgument(std::string_view what, std::string_view text) {
  return IpStatus::Fail(IpError::kBadArgument,
                        std::string(what) + " \"" + std::string(text) + "\" is not valid");
}

}  // namespace

IpStatus FindAdapter(const IpLinuxSettings& settings, const MacAddress& mac, Link& link) {
  NetlinkSocket socket;
  return OpenAndFind(settings, mac, socket, link);
}

IpStatus ApplyStaticAddress(const IpLinuxSettings& settings, const MacAddress& mac,
                            std::string_view address, std::string_view mask) {
  const std::optional<in_addr> parsedAddress = ParseDotted(address);
  if (!parsedAddress) return BadArgument("the address", address);
  const std::optional<in_addr> parsedMask = ParseDotted(mask);
  const std::optional<int> prefixLength = parsedMask ? MaskToPrefix(*parsedMask) : std::nullopt;
  if (!prefixLength) return BadArgument("the subnet mask", mask);

  NetlinkSocket socket;
  Link link;
  if (IpStatus status = OpenAndFind(settings, mac, socket, link); !status.ok()) return status;
  // The kernel drops an interface's routes with its last address, and the stopping DHCP client
  // takes its own with it; the fixed gateway is the user's and stays.
  std::vector<DefaultRoute> fixedRoutes;
  if (IpStatus status = ReadFixedDefaultRoutes(socket, link.index, fixedRoutes); !status.ok())
    return status;
  // The client has to be gone before the addresses are replaced, or it could go on managing the
  // interface beside the fixed address.
  if (IpStatus status = StopDhcpClient(settings, link.name); !status.ok()) return status;
  if (IpStatus status = ReplaceIpv4Addresses(socket, link.index, *parsedAddress, *prefixLength);
      !status.ok()) {
    return status;
  }
  for (const DefaultRoute& route : fixedRoutes) {
    if (!InSubnet(route.gateway, *parsedAddress, *prefixLength)) continue;
    if (IpStatus status = AddDefaultRoute(socket, route); !status.ok()) return status;
  }
  return IpStatus::Ok();
}

IpStatus SetDefaultGateway(const IpLinuxSettings& settings, const MacAddress& mac,
                           std::string_view gateway) {
  const std::optional<in_addr> parsedGateway = ParseDotted(gateway);
  if (!parsedGateway) return BadArgument("the gateway", gateway);
  NetlinkSocket socket;
  Link link;
  if (IpStatus status = OpenAndFind(settings, mac, socket, link); !status.ok()) return status;
  // The gateway is not compared with the adapter's subnet here; whatever the route request reports
  // goes back to the caller.
  return SetInterfaceDefaultRoute(socket, link.index, *parsedGateway);
}

IpStatus EnableDhcp(const IpLinuxSettings& settings, const MacAddress& mac, LeaseWait& wait) {
  NetlinkSocket socket;
  Link link;
  if (IpStatus status = OpenAndFind(settings, mac, socket, link); !status.ok()) return status;
  // A fixed address or gateway left in place would keep winning over the leased ones; a lease
  // already held stays, so enabling twice does not cut the adapter off.
  if (IpStatus status = DeleteDefaultRoutes(socket, link.index, Removal::kFixedOnly); !status.ok())
    return status;
  if (IpStatus status = FlushIpv4Addresses(socket, link.index, Removal::kFixedOnly); !status.ok())
    return status;
  if (IpStatus status = StartDhcpClient(settings, link.name); !status.ok()) return status;
  // The wait result is written only when the status is Ok, so callers have to check the status
  // first.
  return WaitForLease(socket, link.index, settings.dhcpTimeoutMs, wait);
}

IpStatus ReleaseDhcp(const IpLinuxSettings& settings, const MacAddress& mac) {
  NetlinkSocket socket;
  Link link;
  if (IpStatus status = OpenAndFind(settings, mac, socket, link); !status.ok()) return status;
  // The client is addressed by interface name, which the lookup supplies; an unknown MAC address
  // fails before any command runs.
  return ReleaseDhcpLease(settings, link.name);
}

IpStatus RenewDhcp(const IpLinuxSettings& settings, const MacAddress& mac) {
  NetlinkSocket socket;
  Link link;
  if (IpStatus status = OpenAndFind(settings, mac, socket, link); !status.ok()) return status;
  // Renewing starts the client when it was released, which must not put DHCP beside a fixed
  // address.
  std::vector<Ipv4Address> addresses;
  if (IpStatus status = ReadIpv4Addresses(socket, addresses); !status.ok()) return status;
  for (const Ipv4Address& entry : addresses) {
    // One permanent address is enough to refuse, even if the interface also holds a leased one.
    if (entry.index == link.index && entry.permanent) {
      return IpStatus::Fail(IpError::kFixedAddress,
                            link.name + " has a fixed address, no lease to renew");
    }
  }
  if (IpStatus status = StartDhcpClient(settings, link.name); !status.ok()) return status;
  LeaseWait wait = LeaseWait::kPending;
  if (IpStatus status = WaitForLease(socket, link.index, settings.dhcpTimeoutMs, wait);
      !status.ok())
    return status;
  // Only the wait has ended at this point: the client is left running, so a lease may still arrive
  // after the error.
  if (wait == LeaseWait::kPending) {
    return IpStatus::Fail(IpError::kDhcpTimeout,
                          "no lease for " + link.name + " in time; its DHCP client goes on asking");
  }
  return IpStatus::Ok();
}

}  // namespace showcast::iplinux
