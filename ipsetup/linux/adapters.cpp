/*
 * Joins the kernel's links, IPv4 addresses and default routes into one adapter list, matching them
 * by interface index. Each public call opens its own netlink socket and returns the first failing
 * status. The DHCP server comes from a lease file on disk instead, so a missing file costs only
 * that field, not the list.
 */
#include "ipsetup/linux/adapters.h"

#include <fstream>
#include <iterator>

#include "ipsetup/linux/dhcp_lease.h"
#include "ipsetup/linux/ipv4_table.h"

namespace showcast::iplinux {
namespace {

std::string LeaseServer(const IpLinuxSettings& settings, const std::string& interfaceName) {
  std::ifstream file(settings.dhcpLeaseDir + "/" + interfaceName + ".lease", std::ios::binary);
  if (!file) return {};
  // The extra parentheses keep this from being parsed as a function declaration.
  const std::vector<unsigned char> message((std::istreambuf_iterator<char>(file)),
                                           std::istreambuf_iterator<char>());
  const std::optional<in_addr> server = DhcpServerIdentifier(message);
  return server ? DottedText(*server) : std::string();
}

// Needs the adapter's index and name already set: the index picks the entry, the name picks the
// lease file. The first match wins; with none, the texts stay empty and DHCP stays false.
void FillAddress(const IpLinuxSettings& settings, const std::vector<Ipv4Address>& addresses,
                 AdapterInfo& adapter) {
  for (const Ipv4Address& entry : addresses) {
    if (entry.index != adapter.index) continue;
    adapter.address = DottedText(entry.address);
    // A prefix length of 24 becomes 255.255.255.0.
    adapter.mask = DottedText(PrefixToMask(entry.prefixLength));
    adapter.dhcpEnabled = !entry.permanent;
    if (adapter.dhcpEnabled) adapter.dhcpServer = LeaseServer(settings, adapter.name);
    return;
  }
}

// Takes the first matching route in list order; later ones through the same interface are ignored.
void FillGateway(const std::vector<DefaultRoute>& routes, AdapterInfo& adapter) {
  for (const DefaultRoute& route : routes) {
    if (route.index == adapter.index) {
      adapter.gateway = DottedText(route.gateway);
      return;
    }
  }
}

}  // namespace

IpStatus ListAdapters(const IpLinuxSettings& settings, std::vector<AdapterInfo>& adapters) {
  // Cleared before anything can fail, so an error leaves an empty list, not stale adapters.
  adapters.clear();
  NetlinkSocket socket;
  std::vector<Link> links;
  std::vector<Ipv4Address> addresses;
  std::vector<DefaultRoute> routes;
  if (IpStatus status = socket.Open(settings.netlinkTimeoutMs); !status.ok()) return status;
  if (IpStatus status = ReadLinks(socket, links); !status.ok()) return status;
  if (IpStatus status = ReadIpv4Addresses(socket, addresses); !status.ok()) return status;
  if (IpStatus status = ReadDefaultRoutes(socket, routes); !status.ok()) return status;
  for (const Link& link : links) {
    if (link.loopback || !link.hasMac) continue;
    AdapterInfo adapter;
    adapter.index = link.index;
    adapter.name = link.name;
    adapter.description = link.name;
    adapter.mac = link.mac;
    adapter.up = link.up;
    FillAddress(settings, addresses, adapter);
    FillGateway(routes, adapter);
    adapters.push_back(std::move(adapter));
  }
  return IpStatus::Ok();
}

IpStatus CountInterfaces(const IpLinuxSettings& settings, int& count) {
  NetlinkSocket socket;
  std::vector<Link> links;
  if (IpStatus status = socket.Open(settings.netlinkTimeoutMs); !status.ok()) return status;
  if (IpStatus status = ReadLinks(socket, links); !status.ok()) return status;
  // Written only on success; after an error the caller's value is unchanged.
  count = static_cast<int>(links.size());
  return IpStatus::Ok();
}

}  // namespace showcast::iplinux
