// A private network for the system tests: a client namespace and a server namespace joined by a
// veth pair, both removed again when the lab goes, whatever state a failed check left them in,
// and with them any DHCP client left managing the client end.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace showcast::iplinux::testing_lab {

// Runs argv[0] with an argument vector and its output captured; false when it did not run or did
// not exit with status 0 within `timeoutMs`.
bool RunCommand(const std::vector<std::string>& argv, std::string* output = nullptr,
                int timeoutMs = 10000);

// Why the lab cannot be built here, or empty when it can.
std::string LabUnavailableReason();

class NetnsLab {
 public:
  NetnsLab();
  NetnsLab(const NetnsLab&) = delete;
  NetnsLab& operator=(const NetnsLab&) = delete;
  ~NetnsLab();

  // Creates the namespaces and the veth pair, the client end with `clientMac` ("02:77:..."),
  // the server end with 10.77.0.1/24; false with `error` set when any step failed.
  bool Build(const std::string& clientMac, std::string& error);

  // Gives the client namespace the other interfaces of a PC: a wired veth to the server namespace
  // with 10.78.0.10/24 and its own default route via 10.78.0.1 at `wiredMetric`, and a bridge that
  // carries `clientMac` too, with 10.79.0.1/24, listed before the client end.
  bool AddNeighbours(const std::string& clientMac, unsigned wiredMetric, std::string& error);

  // The IPv4 addresses and routes of every table of an interface in the client namespace, as `ip`
  // prints them, to compare before and after a change.
  std::string InterfaceState(const std::string& name) const;

  // Asks a dhcpcd managing the client interface to exit, as `dhcpcd --exit` does.
  void StopDhcpClient() const;

  // The command lines of dhcpcd processes that name the client interface, waiting up to
  // `settleMs` for exiting ones to go.
  std::vector<std::string> DhcpClientProcesses(int settleMs = 3000) const;

  // Runs an `ip` command inside the client namespace: {"addr", "add", ...}.
  bool ClientIp(const std::vector<std::string>& arguments, std::string* output = nullptr) const;

  // Starts dnsmasq in the server namespace handing out 10.77.0.50-99 with 10.77.0.1 as router,
  // and waits until it serves.
  bool StartDhcpServer(std::string& error);

  const std::string& clientNamespace() const { return clientNamespace_; }
  const std::string& clientInterface() const { return clientInterface_; }
  const std::string& wiredInterface() const { return wiredInterface_; }
  const std::string& bridgeInterface() const { return bridgeInterface_; }

 private:
  void StopDhcpServer();

  std::string clientNamespace_;
  std::string serverNamespace_;
  std::string clientInterface_;
  std::string serverInterface_;
  std::string wiredInterface_;
  std::string wiredPeer_;
  std::string bridgeInterface_;
  std::string workDir_;
  std::vector<std::string> created_;
  pid_t dnsmasq_ = -1;
};

// Moves the calling thread into a named network namespace and back when it goes.
class NamespaceEntry {
 public:
  NamespaceEntry() = default;
  NamespaceEntry(const NamespaceEntry&) = delete;
  NamespaceEntry& operator=(const NamespaceEntry&) = delete;
  ~NamespaceEntry();

  // False with `error` set when the thread could not enter it.
  bool Enter(const std::string& name, std::string& error);

 private:
  int original_ = -1;
};

}  // namespace showcast::iplinux::testing_lab
