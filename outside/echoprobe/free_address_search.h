// Finds addresses of the PC's subnet that no host answers for, within a bounded time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "outside/echoprobe/echo_prober.h"
#include "outside/echoprobe/local_subnet.h"
#include "outside/echoprobe/neighbour_table.h"

namespace showcast::echoprobe {

struct SearchLimits {
  std::size_t maxCandidates = 254;  // so a /16 is not walked address by address
  std::size_t batchSize = 32;       // requests in flight at once
  int probeWaitMs = 1000;           // wait for the replies of one batch
  int totalMs = 3000;               // no batch starts that could end later than this
};

struct SearchPorts {
  InterfaceAddresses& interfaces;
  EchoProber& prober;
  NeighbourTable& neighbours;
  std::function<std::int64_t()> nowMs;
};

// Up to `wanted` free addresses in the order they follow `own`; an address is free when its
// echo request went out, no reply came, and the neighbour table holds no hardware address for
// it afterwards. Empty when no interface holds `own`.
std::vector<std::uint32_t> FindFreeAddresses(std::uint32_t own, std::size_t wanted,
                                             const SearchLimits& limits, SearchPorts& ports);

// Milliseconds of the monotonic clock.
std::int64_t SteadyNowMs();

}  // namespace showcast::echoprobe
