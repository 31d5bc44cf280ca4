// The PC's network adapters on the command line, through the IP configuration library: a list as
// the program sees it, and the changes the program makes to the wireless adapter, applied by hand.
#pragma once

#include <string>

namespace showcast::app {

// Prints the system family and every adapter's record; 0, or 1 when the list cannot be read.
int ListAdapters();

struct AdapterChange {
  std::string mac;      // 12 upper-case hexadecimal digits, as platform::CanonicalMac gives them
  std::string address;  // with `mask`: a fixed address
  std::string mask;
  std::string gateway;  // a default gateway, alone or after a fixed address
  bool dhcp = false;
  bool release = false;
  bool renew = false;
};

// Applies one change to the adapter with the MAC; 0, or 1 with the library's code and text
// printed when the library refused it.
int ChangeAdapter(const AdapterChange& change);

}  // namespace showcast::app
