/*
 * Answers adapter lookups from a simulated world file. ByMac and ByName only supply a test;
 * FirstMatch loads the world, finds the first adapter passing it and has StatusOf turn that into a
 * status.
 */
#include "outside/gatelink/sim_source.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace showcast::gatelink {
namespace {

bool SameNameAnyCase(std::string_view left, std::string_view right) {
  // Taking the characters as unsigned char matters, because std::tolower is undefined for negative
  // values other than EOF.
  return std::ranges::equal(left, right, [](unsigned char a, unsigned char b) {
    return std::tolower(a) == std::tolower(b);
  });
}

// An adapter without TCP/IP bound reports no address, whatever its settings hold.
NetStatus StatusOf(const sim::NetworkAdapter& adapter) {
  // This is still a found adapter, with empty texts, unlike the nullopt of a failed search.
  if (!adapter.ip.ipEnabled) return {};
  return {adapter.ip.address, adapter.ip.mask};
}

template <typename Matches>
std::optional<NetStatus> FirstMatch(const sim::WorldFile& file, Matches matches) {
  std::string error;
  const auto world = file.Load(error);
  // The load error is dropped here, so an unreadable world looks like one without the adapter.
  if (!world) return std::nullopt;
  const auto found = std::ranges::find_if(world->adapters, matches);
  if (found == world->adapters.end()) return std::nullopt;
  return StatusOf(*found);
}

}  // namespace

SimSource::SimSource(std::string worldPath) : file_(std::move(worldPath)) {}

bool SimSource::Readable() {
  std::string error;
  return file_.Load(error).has_value();
}

std::optional<NetStatus> SimSource::ByMac(const MacBytes& mac) {
  return FirstMatch(file_, [&](const sim::NetworkAdapter& adapter) { return adapter.mac == mac; });
}

std::optional<NetStatus> SimSource::ByName(std::string_view name) {
  return FirstMatch(file_, [&](const sim::NetworkAdapter& adapter) {
    // Without the empty check, an empty name would match the first adapter that has no service
    // name.
    return !adapter.serviceName.empty() && SameNameAnyCase(adapter.serviceName, name);
  });
}

}  // namespace showcast::gatelink
