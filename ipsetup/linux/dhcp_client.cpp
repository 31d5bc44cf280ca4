#include "ipsetup/linux/dhcp_client.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "ipsetup/linux/child_process.h"

namespace showcast::iplinux {
namespace {

// A control command to a running dhcpcd returns at once; starting one waits for a lease.
constexpr int kControlTimeoutMs = 5000;
// dhcpcd gives up on its own after the lease time limit; this much more is left for its exit.
constexpr int kExitMarginMs = 3000;

std::string TimeoutSeconds(int timeoutMs) { return std::to_string(timeoutMs <= 0 ? 1 : (timeoutMs + 999) / 1000); }

// Options of every dhcpcd that may start: IPv4 only, no link-local fallback address, and no hook
// script, so the system's resolver, host name and time settings stay as they are.
std::vector<std::string> StartArguments(const IpLinuxSettings& settings) {
  return {settings.dhcpClientPath, "--ipv4only", "--noipv4ll", "--script", "",
          "--timeout", TimeoutSeconds(settings.dhcpTimeoutMs), "--waitip=4"};
}

IpStatus Judge(const ChildOutcome& outcome, const std::string& what, bool reachedTimeLimit) {
  switch (outcome.kind) {
    case ChildOutcome::Kind::kExited:
      if (outcome.exitStatus == 0) return IpStatus::Ok();
      if (reachedTimeLimit) return IpStatus::Fail(IpError::kDhcpTimeout, what + ": no lease in time");
      return IpStatus::Fail(IpError::kDhcpClientFailed,
                            what + ": dhcpcd exited with status " + std::to_string(outcome.exitStatus));
    case ChildOutcome::Kind::kNotStarted:
      return IpStatus::Fail(IpError::kDhcpClientFailed,
                            what + ": cannot start dhcpcd: " + std::strerror(outcome.systemError),
                            outcome.systemError);
    case ChildOutcome::Kind::kKilledByTimeout:
      return IpStatus::Fail(IpError::kDhcpTimeout, what + ": dhcpcd did not finish in time");
    case ChildOutcome::Kind::kKilledBySignal:
      break;
  }
  return IpStatus::Fail(IpError::kDhcpClientFailed, what + ": dhcpcd was killed");
}

IpStatus RunWaitingForLease(const IpLinuxSettings& settings, std::vector<std::string> argv, const std::string& what) {
  const auto started = std::chrono::steady_clock::now();
  const ChildOutcome outcome = RunChild(argv, settings.dhcpTimeoutMs + kExitMarginMs);
  const bool reachedTimeLimit =
      std::chrono::steady_clock::now() - started >= std::chrono::milliseconds(settings.dhcpTimeoutMs);
  return Judge(outcome, what, reachedTimeLimit);
}

}  // namespace

IpStatus StartDhcpClient(const IpLinuxSettings& settings, const std::string& interfaceName) {
  std::vector<std::string> argv = StartArguments(settings);
  argv.push_back(interfaceName);
  return RunWaitingForLease(settings, std::move(argv), "DHCP on " + interfaceName);
}

IpStatus ReleaseDhcpLease(const IpLinuxSettings& settings, const std::string& interfaceName) {
  const ChildOutcome outcome =
      RunChild({settings.dhcpClientPath, "--ipv4only", "--release", interfaceName}, kControlTimeoutMs);
  return Judge(outcome, "releasing " + interfaceName, false);
}

IpStatus RenewDhcpLease(const IpLinuxSettings& settings, const std::string& interfaceName) {
  std::vector<std::string> argv = StartArguments(settings);
  argv.push_back("--rebind");
  argv.push_back(interfaceName);
  return RunWaitingForLease(settings, std::move(argv), "renewing " + interfaceName);
}

IpStatus StopDhcpClient(const IpLinuxSettings& settings, const std::string& interfaceName) {
  const ChildOutcome outcome =
      RunChild({settings.dhcpClientPath, "--ipv4only", "--exit", interfaceName}, kControlTimeoutMs);
  // dhcpcd reports "not running" with a failure status, which is the state wanted here.
  if (outcome.kind == ChildOutcome::Kind::kExited) return IpStatus::Ok();
  // Without dhcpcd installed no lease can be held either.
  if (outcome.kind == ChildOutcome::Kind::kNotStarted && outcome.systemError == ENOENT) return IpStatus::Ok();
  return Judge(outcome, "stopping DHCP on " + interfaceName, false);
}

}  // namespace showcast::iplinux
