// Keeps the links in step with the world file: a card that associates puts its adapter's link on
// that network's bridge, one that leaves takes it off; a gateway told to join a network moves
// its link there. Woken by the kernel when the
// file is saved, so it costs nothing while nothing changes.
#pragma once

#include <map>
#include <string>

#include "sim/air/air_layout.h"

namespace showcast::sim::air {

class Keeper {
 public:
  Keeper(AirLayout layout, std::string worldPath);

  // Puts every link where the world says it belongs now; false with the reason in `error` when
  // the world cannot be read or a link cannot be moved.
  bool Sync(std::string& error);

  // Syncs after every save of the world file until SIGTERM or SIGINT; the exit status.
  int Run();

 private:
  // Puts one link's air end on `bridge`, unless it is there already.
  bool Place(const std::string& airEnd, const std::string& label, const std::string& bridge,
             std::string& error);

  AirLayout layout_;
  std::string worldPath_;
  std::map<std::string, std::string> bridgeOf_;  // air end -> bridge, as last set
};

}  // namespace showcast::sim::air
