// Outcome of an operation of the Linux adapter layer: a kind the caller can map to its own error
// codes, plus the errno and a sentence for logs.
#pragma once

#include <string>
#include <utility>

namespace showcast::iplinux {

enum class IpError {
  kNone,
  kBadArgument,       // an address, mask or MAC text that does not parse
  kNetlink,           // the kernel refused or the socket failed
  kNoSuchAdapter,     // no interface has that MAC address or name
  kAmbiguousAdapter,  // several devices have that MAC address and none stands out
  kDhcpClientFailed,  // the DHCP client could not be started or reported failure
  kDhcpTimeout,       // the DHCP client did not finish within its time limit
  kStateUnchanged,    // the link did not reach the requested up/down state
  kFixedAddress,      // a DHCP operation on an adapter that has a fixed address
};

struct IpStatus {
  IpError error = IpError::kNone;
  int systemError = 0;
  std::string detail;

  bool ok() const { return error == IpError::kNone; }

  static IpStatus Ok() { return {}; }
  static IpStatus Fail(IpError error, std::string detail, int systemError = 0) {
    return {error, systemError, std::move(detail)};
  }
};

}  // namespace showcast::iplinux
