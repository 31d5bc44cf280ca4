// Keeps the PC's links in step with the world file: a card that associates puts its adapter's
// link on that network's bridge, one that leaves takes it off. Woken by the kernel when the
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
  AirLayout layout_;
  std::string worldPath_;
  std::map<std::string, std::string> bridgeOf_;  // PC link name -> bridge, as last set
};

}  // namespace showcast::sim::air
