// Which machine the NDIS request library talks to: a simulated PC, NetworkManager's Wi-Fi devices
// or none, chosen once per process and told in one line.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "outside/ndis/ndis_backend.h"
#include "platform/network_manager/nm_client.h"

namespace showcast::ndis {

enum class BackendKind { kNoAdapter, kSimulated, kNetworkManager };

struct BackendChoice {
  BackendKind kind = BackendKind::kNoAdapter;
  // Says which backend was chosen and why the others were not, such as "NDIS requests: no
  // adapter (SHOWCAST_WORLD is not set; NetworkManager is not running)".
  std::string line;
  std::unique_ptr<NdisBackend> backend;
};

// Reaches NetworkManager, or says in `outcome` why it could not.
using NmConnector = std::function<std::unique_ptr<nm::Client>(nm::Outcome& outcome)>;

// The simulated PC `world` names when it is set and not empty; else NetworkManager when it runs
// and manages a Wi-Fi device; else the backend without adapters. `connect` is not called when a
// world is named.
BackendChoice ChooseBackend(const char* world, const NmConnector& connect);

}  // namespace showcast::ndis
