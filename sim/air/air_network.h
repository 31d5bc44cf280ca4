// The air world on the system: its namespaces, bridges, links and servers made, changed, shown
// and removed. Needs root; touches nothing outside the namespaces whose names start with the
// layout's prefix.
#pragma once

#include <string>
#include <vector>

#include "sim/air/air_layout.h"

namespace showcast::sim::air {

struct AirPaths {
  std::string stateDir;   // the servers' leases and logs
  std::string worldPath;  // absolute
  std::string gatewayBinary;
};

// Makes every namespace, bridge, link and server of the layout; wireless links start detached.
// On failure, with the reason in `error`, whatever was made is removed again.
bool BringUp(const AirLayout& layout, const AirPaths& paths, std::string& error);

// Ends every process inside the namespaces named "<prefix>-..." and removes those namespaces,
// which takes their links and bridges with them.
void TearDown(const std::string& prefix);

// The namespaces named "<prefix>-...".
std::vector<std::string> NamespacesWithPrefix(const std::string& prefix);

// Puts a link's air end (a PC link's or a gateway's) on `bridge` and brings it up, or with an empty
// bridge takes it off and down, so that the PC's end loses its carrier as a card that lost its
// network does.
bool Attach(const AirLayout& layout, const std::string& airEnd, const std::string& bridge,
            std::string& error);

// The bridge a link's air end sits on now; empty for none.
std::string CurrentBridge(const AirLayout& layout, const std::string& airEnd);

// Which bridge each adapter and gateway sits on, with their addresses and the servers' leases.
std::string StatusText(const AirLayout& layout, const AirPaths& paths);

}  // namespace showcast::sim::air
