#include "outside/echoprobe/free_address_search.h"

#include <algorithm>
#include <chrono>

namespace showcast::echoprobe {

std::vector<std::uint32_t> FindFreeAddresses(std::uint32_t own, std::size_t wanted,
                                             const SearchLimits& limits, SearchPorts& ports) {
  std::vector<std::uint32_t> free;
  const std::optional<std::uint32_t> netmask = ports.interfaces.NetmaskOf(own);
  if (!netmask || wanted == 0 || limits.batchSize == 0) return free;
  const std::vector<std::uint32_t> candidates =
      CandidateAddresses(own, *netmask, limits.maxCandidates);
  // Every batch gets the same wait, so a slow host is judged alike wherever it falls.
  const int waitMs = std::min(limits.probeWaitMs, limits.totalMs);
  const std::int64_t startMs = ports.nowMs();
  for (std::size_t first = 0; first < candidates.size(); first += limits.batchSize) {
    if (ports.nowMs() - startMs + waitMs > limits.totalMs) break;
    const auto batchEnd = candidates.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                   first + limits.batchSize, candidates.size()));
    const std::vector<std::uint32_t> batch(candidates.begin() + static_cast<std::ptrdiff_t>(first),
                                           batchEnd);
    const std::optional<std::vector<bool>> silent = ports.prober.ProbeAll(batch, waitMs);
    if (!silent) break;
    const std::unordered_set<std::uint32_t> resolved = ports.neighbours.ResolvedAddresses();
    for (std::size_t index = 0; index < batch.size(); ++index) {
      if (!(*silent)[index] || resolved.contains(batch[index])) continue;
      free.push_back(batch[index]);
      if (free.size() == wanted) return free;
    }
  }
  return free;
}

std::int64_t SteadyNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace showcast::echoprobe
