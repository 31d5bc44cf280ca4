// A private network for the probe tests: a client namespace and a peer namespace joined by a
// veth pair, both removed again when the lab goes, whatever state a failed check left them in.
#pragma once

#include <string>
#include <vector>

namespace showcast::echoprobe::testing_lab {

// Runs argv[0] with its output discarded; false when it did not exit with status 0 within
// `timeoutMs`.
bool RunCommand(const std::vector<std::string>& argv, int timeoutMs = 10000);

// Why the lab cannot be built here, or empty when it can.
std::string LabUnavailableReason();

class EchoLab {
 public:
  EchoLab();
  EchoLab(const EchoLab&) = delete;
  EchoLab& operator=(const EchoLab&) = delete;
  ~EchoLab();

  // Creates the namespaces, the client end with `clientAddress` ("10.98.0.10/24") and the peer
  // end holding every one of `peerAddresses`; false with `error` set when any step failed.
  bool Build(const std::string& clientAddress, const std::vector<std::string>& peerAddresses,
             std::string& error);

  // Writes `value` to /proc/sys/`key` ("net/ipv4/icmp_echo_ignore_all") inside the client or
  // peer namespace; false when it could not.
  bool SetClientSysctl(const std::string& key, const std::string& value) const;
  bool SetPeerSysctl(const std::string& key, const std::string& value) const;

  const std::string& clientNamespace() const { return clientNamespace_; }

 private:
  std::string clientNamespace_;
  std::string peerNamespace_;
  std::vector<std::string> created_;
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

}  // namespace showcast::echoprobe::testing_lab
