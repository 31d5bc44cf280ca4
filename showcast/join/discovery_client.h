// Finds the gateways on the local network and tells them when this PC connects or leaves.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/event.h"
#include "showcast/join/discovery_wire.h"
#include "showcast/join/gateway_table.h"
#include "showcast/join/udp_socket.h"

namespace showcast::join {

struct DiscoverySettings {
  std::string destinationAddress = "255.255.255.255";
  std::uint16_t destinationPort = 14671;
  std::string bindAddress = "0.0.0.0";
  // 0 lets the system pick a free port.
  std::uint16_t bindPort = 14671;
};

// How a discovery run ended.
enum class DiscoveryResult { Finished = 5, SocketFailure = 6, NoAnswer = 7 };

// Owned and driven by the main thread; each run happens on a thread of its own, one at a time:
// whatever starts a run or drains the socket first waits for the run before it to end.
class DiscoveryClient {
 public:
  // `clock` times the fixed delays and the bounds on reading; socket waits always take real
  // time, so SearchGateways needs a clock that keeps pace with them.
  DiscoveryClient(DiscoverySettings settings, platform::Clock& clock);
  ~DiscoveryClient();
  DiscoveryClient(const DiscoveryClient&) = delete;
  DiscoveryClient& operator=(const DiscoveryClient&) = delete;

  // Empties the table and starts a search run; the done event is signalled when it ends.
  void Scan();
  // Runs searches until one finds a gateway or `maxRuns` ran; returns how many rows were found.
  std::size_t SearchGateways(int maxRuns);
  // Starts a run that tells the gateways this PC is leaving or has connected (`kind` Leaving or
  // Connected); nobody waits for it.
  void SendNotice(RequestKind kind);
  // Throws away every datagram waiting on the discovery socket, within a bounded time.
  void DrainDiscoverySocket();
  // Waits for the current run to end and returns its result; nothing if no run was started.
  std::optional<DiscoveryResult> FinishRun();

  // Signalled when a search run ends, never by a notice.
  platform::ManualResetEvent& DiscoveryDone() { return discoveryDone_; }
  // The gateways found; read it only after the done event or FinishRun.
  GatewayTable& Table() { return table_; }
  // The kind the next run's request carries unless a scan or notice sets another.
  RequestKind PendingRequestKind() const { return requestKind_.load(); }
  // The port the discovery socket is bound to, or nothing while it is absent; not during a run.
  std::optional<std::uint16_t> SocketPort() const { return socket_.LocalPort(); }

 private:
  void StartRun(RequestKind kind);
  DiscoveryResult Run();
  DiscoveryResult SendNoticeBurst(const Ipv4Endpoint& destination, const Request& request);
  DiscoveryResult Search(const Ipv4Endpoint& destination, const Request& request);
  bool ReadReplies();
  DiscoveryResult FailSocket(bool signalDone);
  DiscoveryResult EndSearch();

  const DiscoverySettings settings_;
  platform::Clock& clock_;
  UdpSocket socket_;
  std::atomic<RequestKind> requestKind_{RequestKind::Search};
  std::atomic<bool> stopping_{false};
  platform::ManualResetEvent discoveryDone_;
  GatewayTable table_;
  std::thread worker_;
  std::optional<DiscoveryResult> lastResult_;
};

}  // namespace showcast::join
