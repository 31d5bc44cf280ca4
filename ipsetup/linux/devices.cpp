/*
 * Lists network devices and switches their administrative state through netlink, identifying a
 * device by its kernel index. ReadLink and ListDevices apply the same filter, so an index is
 * accepted only if the list would show it. Changing a state is a read, a request and a second
 * read, while a restart saves the fixed default routes, cycles the link and adds them back.
 */
#include "ipsetup/linux/devices.h"

#include <algorithm>

#include "ipsetup/linux/ipv4_table.h"

namespace showcast::iplinux {
namespace {

// Reads the whole link table and picks one entry from it. The index of a loopback interface, or of
// one without a MAC address, fails with kNoSuchAdapter just as an unused index does.
IpStatus ReadLink(NetlinkSocket& socket, int index, Link& link) {
  std::vector<Link> links;
  if (IpStatus status = ReadLinks(socket, links); !status.ok()) return status;
  const auto found = std::find_if(links.begin(), links.end(), [&](const Link& candidate) {
    return candidate.index == index && !candidate.loopback && candidate.hasMac;
  });
  if (found == links.end())
    return IpStatus::Fail(IpError::kNoSuchAdapter, "no such network device");
  link = *found;
  return IpStatus::Ok();
}

}  // namespace

IpStatus ListDevices(const IpLinuxSettings& settings, std::vector<Link>& devices) {
  NetlinkSocket socket;
  if (IpStatus status = socket.Open(settings.netlinkTimeoutMs); !status.ok()) return status;
  if (IpStatus status = ReadLinks(socket, devices); !status.ok()) return status;
  std::erase_if(devices, [](const Link& link) { return link.loopback || !link.hasMac; });
  return IpStatus::Ok();
}

IpStatus SetDeviceUp(const IpLinuxSettings& settings, int index, bool up, LinkChange& change) {
  NetlinkSocket socket;
  Link link;
  if (IpStatus status = socket.Open(settings.netlinkTimeoutMs); !status.ok()) return status;
  if (IpStatus status = ReadLink(socket, index, link); !status.ok()) return status;
  // No request is sent when the state already matches, so repeating a call is harmless and the
  // caller can tell it from a real change.
  if (link.up == up) {
    change = LinkChange::kAlreadyInState;
    return IpStatus::Ok();
  }
  if (IpStatus status = SetLinkUp(socket, index, up); !status.ok()) return status;
  // An accepted request does not prove the new state, so the link is read again and the flag
  // compared.
  if (IpStatus status = ReadLink(socket, index, link); !status.ok()) return status;
  if (link.up != up) return IpStatus::Fail(IpError::kStateUnchanged, "the device kept its state");
  change = LinkChange::kChanged;
  return IpStatus::Ok();
}

IpStatus RestartDevice(const IpLinuxSettings& settings, int index) {
  NetlinkSocket socket;
  Link link;
  std::vector<DefaultRoute> fixedRoutes;
  if (IpStatus status = socket.Open(settings.netlinkTimeoutMs); !status.ok()) return status;
  if (IpStatus status = ReadLink(socket, index, link); !status.ok()) return status;
  // Bringing up a device that was down would enable it, so a restart leaves it alone and counts as
  // success.
  if (!link.up) return IpStatus::Ok();
  // A running DHCP client notices the link coming back and restores its own routes.
  if (IpStatus status = ReadFixedDefaultRoutes(socket, index, fixedRoutes); !status.ok())
    return status;
  if (IpStatus status = SetLinkUp(socket, index, false); !status.ok()) return status;
  if (IpStatus status = SetLinkUp(socket, index, true); !status.ok()) return status;
  // Linux keeps IPv4 addresses while a link is down but drops its routes, so only the routes need
  // to be put back, and only once the link is up.
  for (const DefaultRoute& route : fixedRoutes) {
    if (IpStatus status = AddDefaultRoute(socket, route); !status.ok()) return status;
  }
  return IpStatus::Ok();
}

}  // namespace showcast::iplinux
