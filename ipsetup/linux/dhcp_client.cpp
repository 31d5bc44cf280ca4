#include "ipsetup/linux/dhcp_client.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "ipsetup/linux/child_process.h"

namespace showcast::iplinux {
namespace {

// Every command returns at once: a starting dhcpcd goes to the background before it asks for a
// lease, and the others only talk to the running one.
constexpr int kCommandTimeoutMs = 5000;

// Options of every dhcpcd that may start: IPv4 only, no link-local fallback address, no hook
// script (so the system's resolver, host name and time settings stay as they are), to the
// background at once, and no time limit, so it keeps asking until a server answers.
std::vector<std::string> StartArguments(const IpLinuxSettings& settings) {
  return {settings.dhcpClientPath, "--ipv4only", "--noipv4ll", "--script", "",
          "--background",          "--timeout",  "0"};
}

IpStatus Judge(const ChildOutcome& outcome, const std::string& what) {
  switch (outcome.kind) {
    case ChildOutcome::Kind::kExited:
      if (outcome.exitStatus == 0) return IpStatus::Ok();
      return IpStatus::Fail(IpError::kDhcpClientFailed, what + ": dhcpcd exited with status " +
                                                            std::to_string(outcome.exitStatus));
    case ChildOutcome::Kind::kNotStarted:
      return IpStatus::Fail(IpError::kDhcpClientFailed,
                            what + ": cannot start dhcpcd: " + std::strerror(outcome.systemError),
                            outcome.systemError);
    case ChildOutcome::Kind::kKilledByTimeout:
      return IpStatus::Fail(IpError::kDhcpTimeout, what + ": dhcpcd did not answer in time");
    case ChildOutcome::Kind::kKilledBySignal:
      break;
  }
  return IpStatus::Fail(IpError::kDhcpClientFailed, what + ": dhcpcd was killed");
}

}  // namespace

IpStatus StartDhcpClient(const IpLinuxSettings& settings, const std::string& interfaceName) {
  // With --rebind a dhcpcd already managing the interface is asked to rebind, and one is started
  // as usual when none runs.
  std::vector<std::string> argv = StartArguments(settings);
  argv.push_back("--rebind");
  argv.push_back(interfaceName);
  return Judge(RunChild(argv, kCommandTimeoutMs), "DHCP on " + interfaceName);
}

IpStatus ReleaseDhcpLease(const IpLinuxSettings& settings, const std::string& interfaceName) {
  const ChildOutcome outcome = RunChild(
      {settings.dhcpClientPath, "--ipv4only", "--release", interfaceName}, kCommandTimeoutMs);
  return Judge(outcome, "releasing " + interfaceName);
}

IpStatus StopDhcpClient(const IpLinuxSettings& settings, const std::string& interfaceName) {
  const ChildOutcome outcome =
      RunChild({settings.dhcpClientPath, "--ipv4only", "--exit", interfaceName}, kCommandTimeoutMs);
  // dhcpcd reports "not running" with a failure status, which is the state wanted here.
  if (outcome.kind == ChildOutcome::Kind::kExited) return IpStatus::Ok();
  // Without dhcpcd installed no lease can be held either.
  if (outcome.kind == ChildOutcome::Kind::kNotStarted && outcome.systemError == ENOENT)
    return IpStatus::Ok();
  return Judge(outcome, "stopping DHCP on " + interfaceName);
}

}  // namespace showcast::iplinux
