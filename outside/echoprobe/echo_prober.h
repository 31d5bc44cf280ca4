// Echo probes of many addresses at once, behind an interface so the search can run without a
// network.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "outside/echoprobe/icmp_socket.h"

namespace showcast::echoprobe {

class EchoProber {
 public:
  virtual ~EchoProber() = default;
  // Sends one echo request to each address and waits `waitMs` for the replies: per address
  // true when its request went out and no reply came; nothing when no socket could be opened or
  // it failed.
  virtual std::optional<std::vector<bool>> ProbeAll(const std::vector<std::uint32_t>& addresses,
                                                    int waitMs) = 0;
};

class IcmpEchoProber final : public EchoProber {
 public:
  std::optional<std::vector<bool>> ProbeAll(const std::vector<std::uint32_t>& addresses,
                                            int waitMs) override;
};

// True when `address` answered one echo request within `timeoutMs` on a socket of `kind`, or of
// the first kind the system allows when `kind` is empty.
bool PingOnce(std::uint32_t address, int timeoutMs, std::optional<SocketKind> kind = std::nullopt);

}  // namespace showcast::echoprobe
