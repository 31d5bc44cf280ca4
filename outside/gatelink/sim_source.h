// The simulated PC of a world file as the source of adapter settings; the world is read afresh
// on every call, so changes other processes save are seen at once.
#pragma once

#include <string>

#include "outside/gatelink/net_status.h"
#include "sim/world_file.h"

namespace showcast::gatelink {

class SimSource final : public NetStatusSource {
 public:
  explicit SimSource(std::string worldPath);

  bool Readable() override;
  std::optional<NetStatus> ByMac(const MacBytes& mac) override;
  // Service names are compared without regard to case, as Windows compares them.
  std::optional<NetStatus> ByName(std::string_view name) override;

 private:
  sim::WorldFile file_;
};

}  // namespace showcast::gatelink
