// Network devices and their administrative up/down state.
#pragma once

#include <string_view>
#include <vector>

#include "ipsetup/linux/ip_status.h"
#include "ipsetup/linux/links.h"
#include "ipsetup/linux/settings.h"

namespace showcast::iplinux {

enum class LinkChange { kChanged, kAlreadyInState };

// Every non-loopback interface with a MAC address, with its up/down state.
IpStatus ListDevices(const IpLinuxSettings& settings, std::vector<Link>& devices);

// Brings the interface with `index` up or down and reads its state back: kAlreadyInState when
// nothing had to change, kStateUnchanged as the error when the kernel kept the old state.
IpStatus SetDeviceUp(const IpLinuxSettings& settings, int index, bool up, LinkChange& change);

// Takes an interface that is up down and up again, as a device restart does, and puts back the
// fixed default routes through it that the kernel drops with the link; an interface that is down
// stays down.
IpStatus RestartDevice(const IpLinuxSettings& settings, int index);

}  // namespace showcast::iplinux
